/*
 * Reads and writes registry export text as a Document of sections (keys), each holding entries
 * (values and comment lines). parse checks the bytes are UTF-8, converting them from the program's
 * code page and marking the document damaged when they are not, strips a byte order mark and hands
 * the lines to parseLines. That checks the header, then reads each line as a comment, a section
 * header or a value, using ReadPlaces to merge repeated keys and values. format writes the
 * sections back in order, and createKey, setValue and removeKey edit them. Names are compared
 * through foldCase, which folds ASCII and Cyrillic capitals.
 */
#include "RegFile.h"

#include "Codepage.h"
#include "KeyedIndex.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace kestrel::platform::regfile {
namespace {

// format always writes this header; OldHeader is only accepted when reading.
constexpr std::string_view Header = "Windows Registry Editor Version 5.00";
constexpr std::string_view OldHeader = "REGEDIT4";
// The UTF-8 encoding of U+FEFF; one is stripped from the start when reading, and format never
// writes it.
constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

bool isBlank(char c) {
    // A carriage return counts as blank, so lines ending in "\r\n" lose it when trimmed after
    // splitting on '\n'.
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::size_t skipBlanks(std::string_view text, std::size_t pos) {
    while (pos < text.size() && isBlank(text[pos]))
        ++pos;
    return pos;
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The prefix must already be in lower case, since only text's ASCII capitals are folded: "DWORD:"
// matches the prefix "dword:".
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    // A final newline adds no empty line, because the loop stops once the text is used up:
    // "a\nb\n" gives {"a", "b"}.
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            lines.push_back(text);
            break;
        }
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string_view parentOf(std::string_view path) {
    std::size_t slash = path.rfind('\\');
    // "A\B\C" gives "A\B"; a path with no backslash has an empty parent.
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// The data of binary-like types (hex:, hex(2):, ...): bytes as hex digits and
// commas, possibly ending in a backslash that continues it on the next line.
bool isHexPayload(std::string_view payload) {
    // Only one trailing backslash is allowed; one anywhere else fails the check below.
    if (!payload.empty() && payload.back() == '\\')
        payload.remove_suffix(1);
    return std::all_of(payload.begin(), payload.end(),
                       [](char c) { return isHexDigit(c) || c == ',' || c == ' ' || c == '\t'; });
}

bool isOtherTypeData(std::string_view data) {
    // Accepts "hex:" and "hex(N):" with N one or more hex digits, as in "hex(2):41,00"; "hex():"
    // fails because close is then 1.
    if (!startsWithNoCase(data, "hex"))
        return false;
    data.remove_prefix(3);
    if (!data.empty() && data.front() == '(') {
        std::size_t close = data.find(')');
        if (close == std::string_view::npos || close == 1 ||
            !std::all_of(data.begin() + 1, data.begin() + static_cast<std::ptrdiff_t>(close),
                         isHexDigit))
            return false;
        data.remove_prefix(close + 1);
    }
    if (data.empty() || data.front() != ':')
        return false;
    return isHexPayload(data.substr(1));
}

bool continuesOnNextLine(std::string_view data) {
    return !data.empty() && data.back() == '\\';
}

// A quoted name or string starting at text[pos]; pos moves past the closing quote.
std::optional<std::string> readQuoted(std::string_view text, std::size_t& pos) {
    std::string unquoted;
    // text[pos] must be the opening quote, so reading starts one past it; nullopt when no closing
    // quote follows.
    for (std::size_t i = pos + 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            pos = i + 1;
            return unquoted;
        }
        if (c != '\\') {
            unquoted += c;
            continue;
        }
        // A backslash as the last character escapes nothing, so the string is unreadable.
        if (++i == text.size())
            return std::nullopt;
        switch (text[i]) {
        case '\\':
        case '"':
            unquoted += text[i];
            break;
        case 'n':
            unquoted += '\n';
            break;
        case 'r':
            unquoted += '\r';
            break;
        case '0':
            unquoted += '\0';
            break;
        default:
            // A lone backslash typed by hand ("C:\dir") means itself.
            unquoted += '\\';
            unquoted += text[i];
        }
    }
    return std::nullopt;
}

// Besides the two escapes regedit writes, line breaks and NUL are escaped so
// that every value stays on its one line.
std::string quote(std::string_view text) {
    std::string quoted = "\"";
    for (char c : text) {
        switch (c) {
        case '\\':
            quoted += "\\\\";
            break;
        case '"':
            quoted += "\\\"";
            break;
        case '\n':
            quoted += "\\n";
            break;
        case '\r':
            quoted += "\\r";
            break;
        case '\0':
            quoted += "\\0";
            break;
        default:
            quoted += c;
        }
    }
    quoted += '"';
    return quoted;
}

std::optional<std::string> parseSectionLine(std::string_view line) {
    // Both brackets are required and the path inside is normalized; "[]" or "[\]" leaves an empty
    // path and is rejected.
    if (line.size() < 2 || line.front() != '[' || line.back() != ']')
        return std::nullopt;
    std::string path = normalizedPath(line.substr(1, line.size() - 2));
    if (path.empty())
        return std::nullopt;
    return path;
}

std::optional<Entry> parseValueLine(std::string_view line) {
    Entry entry;
    std::size_t pos = 0;
    // The line comes trimmed and non-empty from parseLines, so front() is safe; "@" is the default
    // value, whose name stays empty.
    if (line.front() == '@') {
        pos = 1;
    } else if (line.front() == '"') {
        std::optional<std::string> name = readQuoted(line, pos);
        if (!name)
            return std::nullopt;
        entry.name = std::move(*name);
    } else {
        return std::nullopt;
    }
    pos = skipBlanks(line, pos);
    // Blanks may stand between the name and '='.
    if (pos == line.size() || line[pos] != '=')
        return std::nullopt;
    std::string_view data = line.substr(skipBlanks(line, pos + 1));

    if (!data.empty() && data.front() == '"') {
        std::size_t end = 0;
        std::optional<std::string> text = readQuoted(data, end);
        // Only blanks may follow the closing quote, so anything written after the string makes the
        // whole line unreadable.
        if (!text || skipBlanks(data, end) != data.size())
            return std::nullopt;
        entry.kind = EntryKind::String;
        entry.text = std::move(*text);
        return entry;
    }
    if (startsWithNoCase(data, "dword:")) {
        std::string_view digits = data.substr(6);
        // At most eight hex digits, so the value fits 32 bits: "dword:0000ffff" gives 65535.
        if (digits.empty() || digits.size() > 8 ||
            !std::all_of(digits.begin(), digits.end(), isHexDigit))
            return std::nullopt;
        entry.kind = EntryKind::Dword;
        entry.dword = static_cast<std::uint32_t>(std::stoul(std::string(digits), nullptr, 16));
        return entry;
    }
    if (isOtherTypeData(data)) {
        entry.kind = EntryKind::Other;
        // Other data keeps its raw text, type prefix included, and formatData writes it back
        // unchanged.
        entry.text = std::string(data);
        return entry;
    }
    return std::nullopt;
}

std::string formatData(const Entry& entry) {
    switch (entry.kind) {
    case EntryKind::String:
        return quote(entry.text);
    case EntryKind::Dword: {
        char digits[9];
        // Always eight lower-case digits, zero-padded: 255 becomes "dword:000000ff".
        std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(entry.dword));
        return std::string("dword:") + digits;
    }
    case EntryKind::Other:
    case EntryKind::Comment:
        break;
    }
    return entry.text;
}

bool sameData(const Entry& left, const Entry& right) {
    if (left.kind != right.kind)
        return false;
    // Names are not compared; a Dword compares only its number and every other kind only its text.
    return left.kind == EntryKind::Dword ? left.dword == right.dword : left.text == right.text;
}

// The value named `name` among entries that may or may not be changed.
template <typename Entries> auto* findEntry(Entries& entries, std::string_view name) {
    // The first match wins, and comment lines never match because they carry no name.
    auto found = std::find_if(entries.begin(), entries.end(), [&](const Entry& entry) {
        return entry.kind != EntryKind::Comment && sameName(entry.name, name);
    });
    return found == entries.end() ? nullptr : &*found;
}

template <typename Sections> auto* findByPath(Sections& sections, std::string_view path) {
    // Returns the first section whose path matches in folded case, or null.
    auto found = std::find_if(sections.begin(), sections.end(),
                              [&](const Section& section) { return sameName(section.path, path); });
    return found == sections.end() ? nullptr : &*found;
}

// Where each key, and each value of a key, read so far is, found by its name
// in folded case. Looking a name up among all read before would make a file
// of many keys or values cost time quadratic in its size; a table of nodes
// would miss the cache at every step, and std::hash lets a file choose names
// that all share one chain.
class ReadPlaces {
public:
    explicit ReadPlaces(std::vector<Section>& sections) : m_sections(sections) {}

    // The number of the section of that path, a new one when none has it yet.
    std::size_t section(std::string path);
    // A later value of the same name wins, as it would when the file is
    // imported, but keeps the first one's place and spelling.
    void mergeValue(std::size_t section, Entry value);

private:
    struct ValuePlace {
        std::size_t section;
        std::size_t entry;
    };

    std::vector<Section>& m_sections;
    KeyedIndex m_sectionIndex; // of section numbers
    KeyedIndex m_valueIndex;   // of numbers in m_values
    std::vector<ValuePlace> m_values;
};

std::size_t ReadPlaces::section(std::string path) {
    // The index holds only hashes, so the predicate checks the real path to tell apart names that
    // share a hash.
    const std::uint32_t hash = keyedHash(foldCase(path));
    const std::int32_t found = m_sectionIndex.find(hash, [&](std::int32_t number) {
        return sameName(m_sections[static_cast<std::size_t>(number)].path, path);
    });
    if (found >= 0)
        return static_cast<std::size_t>(found);
    // Section numbers stay valid because sections are only appended while a file is read.
    m_sectionIndex.add(hash, static_cast<std::int32_t>(m_sections.size()));
    m_sections.push_back({std::move(path), {}});
    return m_sections.size() - 1;
}

void ReadPlaces::mergeValue(std::size_t section, Entry value) {
    std::vector<Entry>& entries = m_sections[section].entries;
    // Mixing in the section number keeps the same value name in different keys apart in the index;
    // the predicate checks the section as well.
    const std::uint32_t hash = keyedHash(foldCase(value.name), static_cast<std::uint32_t>(section));
    const std::int32_t found = m_valueIndex.find(hash, [&](std::int32_t number) {
        const ValuePlace& place = m_values[static_cast<std::size_t>(number)];
        return place.section == section && sameName(entries[place.entry].name, value.name);
    });
    if (found < 0) {
        m_valueIndex.add(hash, static_cast<std::int32_t>(m_values.size()));
        m_values.push_back({section, entries.size()});
        entries.push_back(std::move(value));
        return;
    }
    // The existing entry keeps its place and the name as first spelled; only kind, text and dword
    // take the later value's.
    Entry& existing = entries[m_values[static_cast<std::size_t>(found)].entry];
    existing.kind = value.kind;
    existing.text = std::move(value.text);
    existing.dword = value.dword;
}

} // namespace

// Empty parts are dropped, so "\A\\B\" becomes "A\B".
std::string normalizedPath(std::string_view path) {
    std::string normalized;
    while (!path.empty()) {
        std::size_t end = std::min(path.find('\\'), path.size());
        if (end > 0) {
            if (!normalized.empty())
                normalized += '\\';
            normalized += path.substr(0, end);
        }
        path.remove_prefix(std::min(end + 1, path.size()));
    }
    return normalized;
}

// Every change replaces one byte or a two-byte sequence with one of the same length, so a folded
// name always has as many bytes as the original.
std::string foldCase(std::string_view utf8) {
    std::string folded(utf8);
    for (std::size_t i = 0; i < folded.size(); ++i) {
        auto lead = static_cast<unsigned char>(folded[i]);
        if (lead >= 'A' && lead <= 'Z') {
            folded[i] = static_cast<char>(lead - 'A' + 'a');
            continue;
        }
        // A D0 or D2 lead byte that ends the text is left alone; after any such lead the next byte
        // is skipped by the ++i below, changed or not, so a trail byte is never read as a lead.
        if ((lead != 0xD0 && lead != 0xD2) || i + 1 == folded.size())
            continue;
        auto trail = static_cast<unsigned char>(folded[i + 1]);
        if (lead == 0xD0 && trail >= 0x80 && trail <= 0x8F) { // U+0400..U+040F: Ѐ..Џ
            folded[i] = '\xD1';
            folded[i + 1] = static_cast<char>(trail + 0x10);
        } else if (lead == 0xD0 && trail >= 0x90 && trail <= 0x9F) { // А..П
            // "А" (D0 90) becomes D0 B0, "а".
            folded[i + 1] = static_cast<char>(trail + 0x20);
        } else if (lead == 0xD0 && trail >= 0xA0 && trail <= 0xAF) { // Р..Я
            folded[i] = '\xD1';
            // "Р" (D0 A0) becomes D1 80, "р", moving to the other lead byte.
            folded[i + 1] = static_cast<char>(trail - 0x20);
        } else if (lead == 0xD2 && trail == 0x90) { // Ґ
            folded[i + 1] = '\x91';
        }
        ++i;
    }
    return folded;
}

bool sameName(std::string_view left, std::string_view right) {
    // Comparing sizes first is sound because folding keeps the byte length.
    return left.size() == right.size() && foldCase(left) == foldCase(right);
}

bool isSameOrBelow(std::string_view path, std::string_view key) {
    // The key itself or any key below it: "A\B\C" is below "A\B", but "A\Bc" is not, since the
    // next character must be a backslash.
    if (path.size() < key.size())
        return false;
    if (path.size() > key.size() && path[key.size()] != '\\')
        return false;
    return foldCase(path.substr(0, key.size())) == foldCase(key);
}

bool isValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t trailing = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            trailing = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            trailing = 2;
            if (lead == 0xE0)
                low = 0xA0; // no overlong forms
            if (lead == 0xED)
                high = 0x9F; // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            trailing = 3;
            if (lead == 0xF0)
                low = 0x90;
            if (lead == 0xF4)
                high = 0x8F; // nothing above U+10FFFF
        } else {
            return false;
        }
        // The lead needs all its trailing bytes after it; a sequence cut off by the end of the
        // input is invalid.
        if (bytes.size() - i <= trailing)
            return false;
        for (std::size_t k = 1; k <= trailing; ++k) {
            auto c = static_cast<unsigned char>(bytes[i + k]);
            // Only the first trailing byte has the narrowed range; later ones may be anything from
            // 80 to BF.
            if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF))
                return false;
        }
        i += trailing + 1;
    }
    return true;
}

Document Document::parse(std::string_view bytes) {
    Document document;
    std::string converted;
    if (!isValidUtf8(bytes)) {
        // Someone saved it in the program's own code page, or it is not text at
        // all; either way the next write keeps the original aside.
        document.m_damaged = true;
        converted = ansiToUtf8(bytes);
        bytes = converted;
    }
    // The byte order mark is removed after any conversion, so it is taken off only when the bytes
    // were valid UTF-8.
    if (bytes.starts_with(ByteOrderMark))
        bytes.remove_prefix(ByteOrderMark.size());
    document.parseLines(splitLines(bytes));
    return document;
}

void Document::parseLines(const std::vector<std::string_view>& lines) {
    std::size_t index = 0;
    // Blank lines before the header are skipped; when the first other line is not a header, it is
    // kept and read as content.
    while (index < lines.size() && trim(lines[index]).empty())
        ++index;
    if (index < lines.size()) {
        std::string_view first = trim(lines[index]);
        if (first == Header || first == OldHeader)
            ++index;
        else
            m_damaged = true;
    }

    // Lines below a section header that could not be read belong to no key.
    // (A plain index with a "none" value: GCC 12 misreads an optional here.)
    constexpr std::size_t NoSection = static_cast<std::size_t>(-1);
    std::size_t current = NoSection;
    bool sawSection = false;
    ReadPlaces places(m_sections);
    for (; index < lines.size(); ++index) {
        std::string_view line = trim(lines[index]);
        if (line.empty())
            continue;
        if (line.front() == ';') {
            // A comment goes with the current key; before any section header it goes to
            // m_leadingComments, and under an unreadable header it is dropped.
            if (current != NoSection)
                m_sections[current].entries.push_back({EntryKind::Comment, {}, std::string(line)});
            else if (!sawSection)
                m_leadingComments.emplace_back(line);
            continue;
        }
        if (line.front() == '[') {
            sawSection = true;
            // Clearing the current section first keeps values under an unreadable header out of
            // the key before it.
            current = NoSection;
            std::optional<std::string> path = parseSectionLine(line);
            if (!path) {
                m_damaged = true;
                continue;
            }
            // A header repeating an earlier path gets that section's number back, so its values
            // merge into the first one.
            current = places.section(std::move(*path));
            continue;
        }

        std::optional<Entry> entry = parseValueLine(line);
        if (entry && entry->kind == EntryKind::Other) {
            while (continuesOnNextLine(entry->text)) {
                std::string_view next =
                    index + 1 < lines.size() ? trim(lines[index + 1]) : std::string_view();
                if (next.empty() || !isHexPayload(next)) {
                    // Cut short: keep what is there, without the promise of more.
                    // A continuation line of a backslash alone held nothing
                    // but that promise, and the line before it ends in one:
                    // every backslash and line break at the end goes, or the
                    // text written back would read as cut short again.
                    m_damaged = true;
                    // For "hex:01,\" followed by a line of "\" alone and then a blank line, the
                    // text "hex:01,\\n  \" shrinks to "hex:01,".
                    entry->text.erase(entry->text.find_last_not_of(" \t\n\\") + 1);
                    break;
                }
                // Each continuation line is stored with a two-space indent, so format writes
                // continued data in that layout whatever the file had.
                entry->text += "\n  ";
                entry->text += next;
                ++index;
            }
        }
        // A value that could not be read, or one standing under no readable key, is dropped and
        // marks the document damaged.
        if (!entry || current == NoSection) {
            m_damaged = true;
            continue;
        }
        places.mergeValue(current, std::move(*entry));
    }
}

std::string Document::format() const {
    // The version 5 header is written even when the file began with REGEDIT4, followed by a blank
    // line, as is each section.
    std::string text(Header);
    text += "\n\n";
    for (const std::string& comment : m_leadingComments)
        text += comment + '\n';
    if (!m_leadingComments.empty())
        text += '\n';
    for (const Section& section : m_sections) {
        text += '[' + section.path + "]\n";
        for (const Entry& entry : section.entries) {
            if (entry.kind == EntryKind::Comment)
                text += entry.text;
            else
                text += (entry.name.empty() ? std::string("@") : quote(entry.name)) + '=' +
                        formatData(entry);
            text += '\n';
        }
        text += '\n';
    }
    return text;
}

Section* Document::findSection(std::string_view path) {
    return findByPath(m_sections, path);
}

const Section* Document::findSection(std::string_view path) const {
    return findByPath(m_sections, path);
}

// True also when only keys below the path have sections of their own.
bool Document::hasKey(std::string_view path) const {
    return std::any_of(m_sections.begin(), m_sections.end(),
                       [&](const Section& s) { return isSameOrBelow(s.path, path); });
}

const Entry* Document::findValue(std::string_view path, std::string_view name) const {
    const Section* section = findSection(path);
    if (section == nullptr)
        return nullptr;
    return findEntry(section->entries, name);
}

// A new section goes before the first one below it, else after the last one
// below its parent, so that each subtree stays together as regedit lists it.
std::size_t Document::placeForNewSection(std::string_view path) const {
    for (std::size_t i = 0; i < m_sections.size(); ++i) {
        if (isSameOrBelow(m_sections[i].path, path))
            return i;
    }
    std::string_view parent = parentOf(path);
    if (!parent.empty()) {
        for (std::size_t i = m_sections.size(); i > 0; --i) {
            if (isSameOrBelow(m_sections[i - 1].path, parent))
                return i;
        }
    }
    return m_sections.size();
}

bool Document::createKey(std::string_view path) {
    bool changed = false;
    // The hive's root gets a section only when it is the key itself.
    std::size_t end = path.find('\\');
    if (end != std::string_view::npos)
        end = path.find('\\', end + 1);
    while (true) {
        std::string_view key = path.substr(0, std::min(end, path.size()));
        if (findSection(key) == nullptr) {
            m_sections.insert(m_sections.begin() +
                                  static_cast<std::ptrdiff_t>(placeForNewSection(key)),
                              Section{std::string(key), {}});
            changed = true;
        }
        // Also covers npos, once the whole path has been handled.
        if (end >= path.size())
            break;
        end = path.find('\\', end + 1);
    }
    return changed;
}

bool Document::setValue(std::string_view path, const Entry& value) {
    bool changed = createKey(path);
    Section* section = findSection(path);
    // createKey has just made sure a section for the path exists.
    Entry* existing = findEntry(section->entries, value.name);
    if (existing == nullptr) {
        section->entries.push_back(value);
        return true;
    }
    if (sameData(*existing, value))
        return changed;
    existing->kind = value.kind;
    existing->text = value.text;
    existing->dword = value.dword;
    return true;
}

bool Document::removeKey(std::string_view path) {
    // Removes the key and every key below it, and reports whether any section went.
    return std::erase_if(m_sections,
                         [&](const Section& s) { return isSameOrBelow(s.path, path); }) > 0;
}

} // namespace kestrel::platform::regfile
