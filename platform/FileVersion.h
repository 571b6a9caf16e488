#pragma once

#include "Replaceable.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kestrel::platform {

// The fixed part of an executable's version resource: major and minor are the
// high and low 16 bits of the most significant word, release and build those
// of the least significant one.
struct FileVersion {
    std::uint32_t MostSignificant = 0;
    std::uint32_t LeastSignificant = 0;

    static FileVersion fromParts(std::uint16_t major, std::uint16_t minor, std::uint16_t release,
                                 std::uint16_t build);
    std::uint16_t major() const { return static_cast<std::uint16_t>(MostSignificant >> 16); }
    std::uint16_t minor() const { return static_cast<std::uint16_t>(MostSignificant & 0xFFFF); }
    std::uint16_t release() const { return static_cast<std::uint16_t>(LeastSignificant >> 16); }
    std::uint16_t build() const { return static_cast<std::uint16_t>(LeastSignificant & 0xFFFF); }
    // "major.minor.release build N".
    std::string text() const;
};

class VersionResource {
public:
    virtual ~VersionResource() = default;
    // The version, or nothing for an executable built without one.
    virtual std::optional<FileVersion> read() const = 0;
};

template <> VersionResource& Replaceable<VersionResource>::systemService();

// The running executable's version, fixed when it was built.
std::optional<FileVersion> executableVersion();

} // namespace kestrel::platform
