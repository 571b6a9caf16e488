#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrel::platform {

// The per-user store of typed values that stands in for the Windows registry.
// Each hive is a text file in the .reg format in the store's folder:
// $KESTREL_REGISTRY_DIR, else $XDG_CONFIG_HOME/kestrel/registry, else
// ~/.config/kestrel/registry. Key paths and value names are matched without
// regard to letter case, as Windows does. Strings are windows-1251 here and
// UTF-8 in the files.

enum class Hive { CurrentUser, LocalMachine };

// A read that finds a value of the other type, a missing integer, or a store
// that cannot be written.
class RegistryError : public std::runtime_error {
public:
    explicit RegistryError(const std::string& message) : std::runtime_error(message) {}
};

// One key of the store, opened for reading or with full access.
class RegistryKey {
public:
    // Opens an existing key for reading only; nothing when it does not exist.
    static std::optional<RegistryKey> openRead(Hive hive, std::string_view path);
    // Opens a key with full access, creating it (and its parents) when missing;
    // nothing when the store cannot be written.
    static std::optional<RegistryKey> openOrCreate(Hive hive, std::string_view path);
    // Deletes a key with all its subkeys; false when it did not exist.
    static bool deleteKey(Hive hive, std::string_view path);

    // A string value; "" when the value is missing. Raises RegistryError
    // when the value is an integer.
    std::string readString(std::string_view name) const;
    // A 32-bit integer value. Raises RegistryError when it is missing or a string.
    std::int32_t readInteger(std::string_view name) const;
    // Writes a value, replacing one of either type; raises RegistryError when
    // the key was opened for reading or the store cannot be written.
    void writeString(std::string_view name, std::string_view value);
    void writeInteger(std::string_view name, std::int32_t value);

    Hive hive() const { return m_hive; }
    const std::string& path() const { return m_path; }

private:
    RegistryKey(Hive hive, std::string path, bool writable);

    Hive m_hive;
    std::string m_path;
    bool m_writable;
};

// How a hive's file stood when it was checked.
struct HiveCheck {
    enum class State {
        Whole,      // whole, or not there yet
        Mended,     // damaged: kept as keptCopy, and what could be read written back
        Unreadable, // there, but not to be read: problem says why; left as it is
    };
    State state = State::Whole;
    std::filesystem::path keptCopy;
    std::string problem;
};

// Checks the hive's file and mends a damaged one, so that its damage is found
// and told once, before anything is written over it.
HiveCheck checkHive(Hive hive);

// The folder the store's files are in.
std::filesystem::path registryFolder();

} // namespace kestrel::platform
