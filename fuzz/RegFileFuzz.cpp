// libFuzzer entry for the settings store's file: each input is the bytes of
// a hive's .reg file, read as the store reads it (hivefile::readWhole, then
// regfile::Document::parse), written back as the store writes it (format)
// and read again.
//
// Besides what the sanitizers report (and -timeout, for a parse that takes
// too long), an input fails when it breaks one of these promises:
//  - the file's bytes come back from readWhole as they were written;
//  - the text a document writes reads back undamaged, and writing that
//    again gives the very same text;
//  - every key and value the text lists is there in the document read from
//    the file and in the one read back, with the same data;
//  - a value set as the store sets one (into a new key below one of the
//    file's keys) reads back after a write, and every other value stays;
//  - a key removed is gone after a write with all below it, and the values
//    of other keys stay.
// Whether a parse takes time linear in the file's size is for the unit
// tests: inputs as short as fuzzing keeps them hide a quadratic parse.

#include "FuzzCheck.h"

#include "platform/Codepage.h"
#include "platform/HiveFile.h"
#include "platform/RegFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace {

using namespace kestrel::platform;
using regfile::Document;
using regfile::Entry;
using regfile::EntryKind;

constexpr const char* Target = "reg_file_fuzz";
constexpr const char* FallbackKey = "HKEY_CURRENT_USER\\SOFTWARE\\Fuzz";
constexpr const char* NewKey = "Fuzzed Key";
constexpr const char* NewValue = "Fuzzed";

[[noreturn]] void broken(std::string_view file, const char* what) {
    kestrel::fuzz::inputBreaksPromise(Target, "file", file, what);
}

// The folder of this process's own the hive file goes to, removed at exit.
// Never destroyed, as the exit handler needs it.
const std::filesystem::path& scratchFolder() {
    static const auto* folder = [] {
        auto* made = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                               ("reg_file_fuzz-" + std::to_string(::getpid())));
        std::filesystem::create_directories(*made);
        std::atexit([] { std::filesystem::remove_all(scratchFolder()); });
        return made;
    }();
    return *folder;
}

const std::filesystem::path& hivePath() {
    static const std::filesystem::path path = scratchFolder() / "HKEY_CURRENT_USER.reg";
    return path;
}

std::string readBackFromFile(std::string_view bytes) {
    std::ofstream(hivePath(), std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    hivefile::Snapshot snapshot = hivefile::readWhole(hivePath());
    if (snapshot.state != hivefile::Snapshot::State::Read || snapshot.bytes != bytes)
        broken(bytes, "readWhole did not give the file's bytes");
    return std::move(snapshot.bytes);
}

// ---- what a written text lists --------------------------------------------

struct Listed {
    std::string Path;
    std::string Name;
};

// A name as the writer quotes it, from its opening quote; the writer
// escapes backslash, quote, LF, CR and NUL.
std::string unquoted(std::string_view line) {
    std::string name;
    for (std::size_t i = 1; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] != '\\' || i + 1 == line.size()) {
            name += line[i];
            continue;
        }
        const char escaped = line[++i];
        name += escaped == 'n' ? '\n' : escaped == 'r' ? '\r' : escaped == '0' ? '\0' : escaped;
    }
    return name;
}

// The keys ("[path]" lines) and the values below them ("@" or a quoted
// name) of a text the writer made. Continued data and comments start
// otherwise.
std::vector<Listed> listedValues(std::string_view text, std::vector<std::string>& paths) {
    std::vector<Listed> values;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.starts_with('[') && line.ends_with(']'))
            paths.emplace_back(line.substr(1, line.size() - 2));
        else if (!paths.empty() && line.starts_with('@'))
            values.push_back({paths.back(), ""});
        else if (!paths.empty() && line.starts_with('"'))
            values.push_back({paths.back(), unquoted(line)});
    }
    return values;
}

bool sameData(const Entry* left, const Entry* right) {
    return left != nullptr && right != nullptr && left->kind == right->kind &&
           left->text == right->text && left->dword == right->dword;
}

// ---- the checks -----------------------------------------------------------

Document writtenAndReadBack(const Document& document, std::string_view file) {
    const std::string text = document.format();
    Document again = Document::parse(text);
    if (again.damaged())
        broken(file, "the written text reads back as damaged");
    if (again.format() != text) {
        kestrel::fuzz::printEscaped("written", text);
        kestrel::fuzz::printEscaped("written again", again.format());
        broken(file, "the written text reads back to another document");
    }
    return again;
}

void expectValuesKept(const std::vector<Listed>& listed, const Document& before,
                      const Document& after, std::string_view leftOut, std::string_view file) {
    for (const Listed& value : listed) {
        if (!leftOut.empty() && regfile::isSameOrBelow(value.Path, leftOut))
            continue;
        if (!after.hasKey(value.Path) || !sameData(before.findValue(value.Path, value.Name),
                                                   after.findValue(value.Path, value.Name))) {
            kestrel::fuzz::printEscaped("key", value.Path);
            kestrel::fuzz::printEscaped("value", value.Name);
            broken(file, "a value the text lists is lost or changed");
        }
    }
}

// Sets a string value made of the file's first bytes into a new key below
// the file's first one, then removes that first key.
void checkChanges(const Document& read, const std::vector<Listed>& listed,
                  const std::vector<std::string>& paths, std::string_view file) {
    const std::string parent = paths.empty() ? FallbackKey : paths.front();
    const std::string key = parent + "\\" + NewKey;
    Entry value{EntryKind::String, NewValue, ansiToUtf8(file.substr(0, 32)), 0};
    Document changed = read;
    changed.setValue(key, value);
    const Document set = writtenAndReadBack(changed, file);
    if (!sameData(set.findValue(key, NewValue), &value))
        broken(file, "a value set does not read back");
    expectValuesKept(listed, read, set, key, file);

    Document removing = set;
    removing.removeKey(parent);
    const Document removed = writtenAndReadBack(removing, file);
    if (removed.hasKey(parent) || removed.hasKey(key))
        broken(file, "a key removed is still there");
    expectValuesKept(listed, read, removed, parent, file);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string file = readBackFromFile(input);
    const Document read = Document::parse(file);
    const Document again = writtenAndReadBack(read, file);
    std::vector<std::string> paths;
    const std::vector<Listed> listed = listedValues(read.format(), paths);
    expectValuesKept(listed, read, again, "", file);
    checkChanges(read, listed, paths, file);
    return 0;
}
