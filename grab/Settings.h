#pragma once

#include <cstdint>
#include <string>

namespace kestrel {

// Proxy kinds as the settings store them.
enum ProxyKind : std::int32_t {
    ProxyNone = 0,
    ProxySocks4 = 1,
    ProxySocks4A = 2,
    ProxySocks5 = 3,
    ProxyHttp = 4,
};

// The proxy every page fetch goes through; a kind outside 1 to 4 means none.
struct ProxySettings {
    std::int32_t Kind = ProxyNone;
    std::string Server;
    std::int32_t Port = 0;
    std::string UserName; // in clear here, Base64 in the store
    std::string Password;
};

// How much one page may cost: the most bytes of a reply, in MiB, and the
// longest a page may take, in seconds. The store may hold any number; what
// the fetches use is kept within the ranges below.
struct PageLimits {
    std::int32_t MaxReplyMiB = 64;
    std::int32_t PageTimeSeconds = 60;
};
inline constexpr std::int32_t MostReplyMiB = 4096;
inline constexpr std::int32_t MostPageTimeSeconds = 3600;

// How many pages a grab fetches at a time unless told otherwise, and the most.
inline constexpr std::int32_t DefaultGrabConnections = 8;
inline constexpr std::int32_t MostGrabConnections = 64;

// The stored number of pages fetched at a time, kept within 1 and
// MostGrabConnections.
int GrabConnectionsFor(std::int32_t stored);

// What the program keeps between runs, in the current user's settings store.
struct ProgramSettings {
    ProxySettings Proxy;
    std::string ProgramFolder; // where the program was installed, with a trailing separator
    std::string CheckerFolder; // the companion checker's folder; empty when it is not installed
    PageLimits Limits;
    // How many pages a grab fetches at a time; 1 fetches one after another.
    std::int32_t GrabConnections = DefaultGrabConnections;
    // Where a newer site list is downloaded from; the build's default unless
    // the store names another. Read, never written: a later build's default
    // reaches every user who did not choose one.
    std::string SiteListUrl;
    // Set by LoadSettings when the store's file was found damaged (this time,
    // or by an earlier program that has not been followed by a save) or
    // cannot be read: the proxy it held may be lost, and the user must be
    // told before anything is fetched as if there were none.
    std::string StoreProblem;
};

// The build's default for SiteListUrl.
const char* DefaultSiteListUrl();

// Where the settings live in the current user's hive.
inline constexpr const char* ProgramKey = "SOFTWARE\\Corvane raze\\Kestrel";
inline constexpr const char* CheckerKey = "SOFTWARE\\Corvane raze\\Peregrine";

// Whether the store holds what a load or a save left in it. NotWritable says
// that settings which were to be written could not be: the store's folder
// cannot be made or written. The caller decides how to tell the user.
enum class StoreOutcome { Stored, NotWritable };

// Reads the settings, value by value: a value that is missing or of the
// wrong type leaves its setting as it was. A damaged store is mended first
// (the damaged file kept beside it) and StoreProblem says so, until the
// settings are saved anew. Without the program's key, the
// current values are written as the defaults; NotWritable when they could not be.
StoreOutcome LoadSettings(ProgramSettings& settings);

// Writes the program key's values; NotWritable, with nothing written, when
// the store cannot be opened, and a failure while writing is raised.
[[nodiscard]] StoreOutcome SaveSettings(const ProgramSettings& settings);

} // namespace kestrel
