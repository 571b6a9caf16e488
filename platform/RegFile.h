#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::platform::regfile {

// The contents of one hive's .reg file. Everything here is UTF-8, as in the
// file; key paths are whole ("HKEY_CURRENT_USER\SOFTWARE\...") and their
// components are never empty.

enum class EntryKind { String, Dword, Other, Comment };

struct Entry {
    EntryKind kind = EntryKind::String;
    // The value's name as first spelt ("" is the key's default value, "@");
    // unused for comments.
    std::string name;
    // String: the text. Other: the data after '=' as written, continuation lines
    // joined with '\n'. Comment: the whole line.
    std::string text;
    std::uint32_t dword = 0;
};

struct Section {
    std::string path;
    std::vector<Entry> entries;
};

class Document {
public:
    // Reads as much of a file as can be read; whatever had to be skipped or
    // guessed makes the document damaged().
    static Document parse(std::string_view bytes);
    // The file text: header, blank line, then each section followed by a blank line.
    std::string format() const;

    bool damaged() const { return m_damaged; }

    // A key exists when it has a section or any key below it has one.
    bool hasKey(std::string_view path) const;
    // The value's entry, or nullptr when the key or the value is missing.
    const Entry* findValue(std::string_view path, std::string_view name) const;

    // Gives the key and each missing parent below the hive's root its own
    // section; false when all were there.
    bool createKey(std::string_view path);
    // Sets a value of the key, creating the key as createKey() does, and keeping
    // the place and spelling of a value it replaces; false when nothing changed.
    bool setValue(std::string_view path, const Entry& value);
    // Removes the key's section and every section below it; false when there were none.
    bool removeKey(std::string_view path);

private:
    Section* findSection(std::string_view path);
    const Section* findSection(std::string_view path) const;
    std::size_t placeForNewSection(std::string_view path) const;
    void parseLines(const std::vector<std::string_view>& lines);

    std::vector<std::string> m_leadingComments;
    std::vector<Section> m_sections;
    bool m_damaged = false;
};

// The path without empty components: a doubled, leading or trailing backslash,
// as typed by hand, names the same key.
std::string normalizedPath(std::string_view path);

// The text with ASCII and Cyrillic letters (those of windows-1251) in lower
// case, for comparing names as Windows does. UTF-8 in, UTF-8 out, same length.
std::string foldCase(std::string_view utf8);
bool sameName(std::string_view left, std::string_view right);
// True when `path` is `key` or lies below it, compared by whole components.
bool isSameOrBelow(std::string_view path, std::string_view key);

bool isValidUtf8(std::string_view bytes);

} // namespace kestrel::platform::regfile
