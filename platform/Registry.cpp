#include "Registry.h"

#include "Codepage.h"
#include "HiveFile.h"
#include "RegFile.h"

#include <cstdlib>
#include <optional>

#include <pwd.h>
#include <unistd.h>

namespace kestrel::platform {
namespace {

using regfile::Document;
using regfile::Entry;
using regfile::EntryKind;

std::string_view rootName(Hive hive) {
    return hive == Hive::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

std::filesystem::path hiveFile(const std::filesystem::path& folder, Hive hive) {
    return folder / (std::string(rootName(hive)) + ".reg");
}

const char* environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// The caller's path as the file names it; nothing when a name holds a line
// break, which no section line can.
std::optional<std::string> normalizedPath(std::string_view path) {
    if (path.find_first_of("\r\n") != std::string_view::npos)
        return std::nullopt;
    return regfile::normalizedPath(path);
}

// The key's section name in the file: UTF-8, with the hive's root in front.
std::string sectionPath(Hive hive, std::string_view normalized) {
    std::string path(rootName(hive));
    if (!normalized.empty())
        path += '\\' + ansiToUtf8(normalized);
    return path;
}

// What the file says now; a file that cannot be read is an empty store to readers.
Document currentDocument(Hive hive) {
    hivefile::Snapshot snapshot = hivefile::readWhole(hiveFile(registryFolder(), hive));
    return Document::parse(snapshot.bytes);
}

// Applies `change` to the hive as it is on disk at this moment, under the
// store's lock, and replaces the file when the change says it changed anything.
// A damaged file is kept aside first, so a rewrite never loses what could not be read.
// The path of the damaged copy kept, when one was, goes to `keptCopy`.
template <typename Change>
bool updateHive(Hive hive, Change change, std::filesystem::path* keptCopy = nullptr) {
    std::filesystem::path folder = registryFolder();
    hivefile::makePrivateFolder(folder);
    hivefile::FolderLock lock(folder);
    std::filesystem::path file = hiveFile(folder, hive);
    hivefile::Snapshot snapshot = hivefile::readWhole(file);
    if (snapshot.state == hivefile::Snapshot::State::Unreadable)
        throw RegistryError(snapshot.problem);
    Document document = Document::parse(snapshot.bytes);
    if (!change(document))
        return false;
    if (document.damaged() && snapshot.state == hivefile::Snapshot::State::Read) {
        std::filesystem::path copy = hivefile::keepDamagedCopy(file, snapshot.bytes);
        if (keptCopy != nullptr)
            *keptCopy = std::move(copy);
    }
    hivefile::removeStaleTemporaries(file);
    hivefile::replaceAtomically(file, document.format());
    return true;
}

// A key deleted by anyone since it was opened cannot take values, as on Windows.
void writeEntry(Hive hive, std::string_view path, const Entry& entry) {
    std::string section = sectionPath(hive, path);
    updateHive(hive, [&](Document& document) {
        if (!path.empty() && !document.hasKey(section))
            throw RegistryError(std::string(rootName(hive)) + '\\' + std::string(path) +
                                " has been deleted");
        return document.setValue(section, entry);
    });
}

std::string describe(Hive hive, std::string_view path, std::string_view name) {
    return std::string(rootName(hive)) + '\\' + std::string(path) + " \"" + std::string(name) + '"';
}

} // namespace

HiveCheck checkHive(Hive hive) {
    HiveCheck check;
    hivefile::Snapshot snapshot = hivefile::readWhole(hiveFile(registryFolder(), hive));
    if (snapshot.state == hivefile::Snapshot::State::Unreadable) {
        check.state = HiveCheck::State::Unreadable;
        check.problem = snapshot.problem;
        return check;
    }
    if (!Document::parse(snapshot.bytes).damaged())
        return check;
    try {
        // Another program may have mended it since: then there is nothing to tell.
        updateHive(
            hive, [](Document& document) { return document.damaged(); }, &check.keptCopy);
    } catch (const RegistryError& error) {
        check.state = HiveCheck::State::Unreadable;
        check.problem = error.what();
        return check;
    }
    if (!check.keptCopy.empty())
        check.state = HiveCheck::State::Mended;
    return check;
}

std::filesystem::path registryFolder() {
    if (const char* folder = environment("KESTREL_REGISTRY_DIR"))
        return folder;
    // XDG says a relative XDG_CONFIG_HOME is to be ignored.
    const char* config = environment("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/')
        return std::filesystem::path(config) / "kestrel" / "registry";
    std::filesystem::path home;
    if (const char* variable = environment("HOME")) {
        home = variable;
    } else {
        passwd entry{};
        passwd* user = nullptr;
        char buffer[4096];
        if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &user) == 0 && user != nullptr)
            home = user->pw_dir;
    }
    return home / ".config" / "kestrel" / "registry";
}

RegistryKey::RegistryKey(Hive hive, std::string path, bool writable)
    : m_hive(hive), m_path(std::move(path)), m_writable(writable) {}

std::optional<RegistryKey> RegistryKey::openRead(Hive hive, std::string_view path) {
    std::optional<std::string> normalized = normalizedPath(path);
    if (!normalized)
        return std::nullopt;
    // The hive's root is there even in an empty store.
    if (!normalized->empty() && !currentDocument(hive).hasKey(sectionPath(hive, *normalized)))
        return std::nullopt;
    return RegistryKey(hive, std::move(*normalized), false);
}

std::optional<RegistryKey> RegistryKey::openOrCreate(Hive hive, std::string_view path) {
    std::optional<std::string> normalized = normalizedPath(path);
    if (!normalized)
        return std::nullopt;
    std::string section = sectionPath(hive, *normalized);
    try {
        // Even a key that is there needs the lock: full access means the store
        // can be written.
        updateHive(hive, [&](Document& document) { return document.createKey(section); });
    } catch (const RegistryError&) {
        return std::nullopt;
    }
    return RegistryKey(hive, std::move(*normalized), true);
}

bool RegistryKey::deleteKey(Hive hive, std::string_view path) {
    std::optional<std::string> normalized = normalizedPath(path);
    if (!normalized)
        return false;
    if (normalized->empty())
        throw RegistryError(std::string("cannot delete the root of ") +
                            std::string(rootName(hive)));
    std::string section = sectionPath(hive, *normalized);
    // Deleting what is not there must not create the store's folder.
    if (!currentDocument(hive).hasKey(section))
        return false;
    return updateHive(hive, [&](Document& document) { return document.removeKey(section); });
}

std::string RegistryKey::readString(std::string_view name) const {
    Document document = currentDocument(m_hive);
    const Entry* value = document.findValue(sectionPath(m_hive, m_path), ansiToUtf8(name));
    if (value == nullptr)
        return {};
    if (value->kind != EntryKind::String)
        throw RegistryError(describe(m_hive, m_path, name) + " is not a string");
    return utf8ToAnsi(value->text);
}

std::int32_t RegistryKey::readInteger(std::string_view name) const {
    Document document = currentDocument(m_hive);
    const Entry* value = document.findValue(sectionPath(m_hive, m_path), ansiToUtf8(name));
    if (value == nullptr)
        throw RegistryError(describe(m_hive, m_path, name) + " is missing");
    if (value->kind != EntryKind::Dword)
        throw RegistryError(describe(m_hive, m_path, name) + " is not a 32-bit integer");
    return static_cast<std::int32_t>(value->dword);
}

void RegistryKey::writeString(std::string_view name, std::string_view value) {
    if (!m_writable)
        throw RegistryError(describe(m_hive, m_path, name) + ": the key is open for reading");
    Entry entry;
    entry.kind = EntryKind::String;
    entry.name = ansiToUtf8(name);
    entry.text = ansiToUtf8(value);
    writeEntry(m_hive, m_path, entry);
}

void RegistryKey::writeInteger(std::string_view name, std::int32_t value) {
    if (!m_writable)
        throw RegistryError(describe(m_hive, m_path, name) + ": the key is open for reading");
    Entry entry;
    entry.kind = EntryKind::Dword;
    entry.name = ansiToUtf8(name);
    entry.dword = static_cast<std::uint32_t>(value);
    writeEntry(m_hive, m_path, entry);
}

} // namespace kestrel::platform
