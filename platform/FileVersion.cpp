/*
 * Packs the four version parts into FileVersion's two words and reads them back. The running
 * executable's version comes from whichever VersionResource Replaceable has in force, by default
 * one built on the build constants.
 */
#include "FileVersion.h"

#include "BuildVersion.h"

namespace kestrel::platform {

FileVersion FileVersion::fromParts(std::uint16_t major, std::uint16_t minor, std::uint16_t release,
                                   std::uint16_t build) {
    // Each part takes 16 bits: fromParts(1, 2, 3, 4) gives MostSignificant 0x00010002 and
    // LeastSignificant 0x00030004, and text() then yields "1.2.3 build 4".
    return {static_cast<std::uint32_t>(major) << 16 | minor,
            static_cast<std::uint32_t>(release) << 16 | build};
}

std::string FileVersion::text() const {
    return std::to_string(major()) + "." + std::to_string(minor()) + "." +
           std::to_string(release()) + " build " + std::to_string(build());
}

namespace {

class BuildVersionResource final : public VersionResource {
public:
    std::optional<FileVersion> read() const override {
        if (!build::HasVersion)
            return std::nullopt;
        return FileVersion::fromParts(build::Major, build::Minor, build::Release, build::Build);
    }
};

} // namespace

template <> VersionResource& Replaceable<VersionResource>::systemService() {
    static BuildVersionResource resource;
    return resource;
}

std::optional<FileVersion> executableVersion() {
    return Replaceable<VersionResource>::current().read();
}

} // namespace kestrel::platform
