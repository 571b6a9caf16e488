/*
 * Holds, as lowercase C-string constants, the element and attribute names the site-list loader
 * reads, and gathers all twenty-two of them in Every, in the order they are declared.
 */
#pragma once

#include <array>

// The names of the elements and attributes the site-list loader reads, as
// site lists write them. The manual documents every one of them.
namespace kestrel::sitelist {

inline constexpr const char* Compatible = "compatible";
inline constexpr const char* Update = "update";
// The constant is called Site, but the text a list carries is proxysite.
inline constexpr const char* Site = "proxysite";
inline constexpr const char* Name = "name";
inline constexpr const char* Host = "host";
inline constexpr const char* Processing = "processing";
inline constexpr const char* HostListBegin = "hostlistbegin";
inline constexpr const char* HostBegin = "hostbegin";
inline constexpr const char* SkipChars = "skipchars";
inline constexpr const char* PortInHost = "portinhost";
inline constexpr const char* ShortCrLf = "shortcrlf";
inline constexpr const char* HostSkip = "hostskip";
inline constexpr const char* PortBegin = "portbegin";
inline constexpr const char* PortEnd = "portend";
inline constexpr const char* HostEnd = "hostend";
inline constexpr const char* HostListEnd = "hostlistend";
inline constexpr const char* Page = "page";
inline constexpr const char* AutoNum = "autonum";
inline constexpr const char* Min = "min";
inline constexpr const char* Max = "max";
inline constexpr const char* Unique = "unique";
inline constexpr const char* Url = "url";

// std::array deduces const char* and a size of 22 from the initializer; a name declared above is
// in Every only if it is also listed here.
inline constexpr std::array Every = {
    Compatible, Update,     Site,      Name,     Host,      Processing, HostListBegin, HostBegin,
    SkipChars,  PortInHost, ShortCrLf, HostSkip, PortBegin, PortEnd,    HostEnd,       HostListEnd,
    Page,       AutoNum,    Min,       Max,      Unique,    Url,
};

} // namespace kestrel::sitelist
