/*
 * Writes and reads freedesktop desktop entries. execValue quotes each argument for the Exec key
 * and then applies the general value escapes of escapeEntryValue. Quoting backslash-escapes the
 * characters special inside quotes and doubles "%". A reader undoes these in reverse:
 * readDesktopEntry unescapes values, then execArguments undoes the quoting. readDesktopEntry loads
 * a size-capped file and keeps only the keys of [Desktop Entry] groups.
 */
#include "DesktopEntry.h"

#include <fstream>
#include <sstream>
#include <system_error>

namespace kestrel::platform {
namespace {

// Inside a quoted Exec argument these four take a backslash: they keep a
// meaning of their own even within the quotes.
bool escapedInQuotes(char c) {
    return c == '"' || c == '`' || c == '$' || c == '\\';
}

std::string quotedExecArgument(std::string_view argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        if (escapedInQuotes(c))
            quoted += '\\';
        quoted += c;
        // Doubling keeps "%f" inside an argument as text rather than a field code; execArguments
        // turns "%%" back into "%".
        if (c == '%')
            quoted += '%';
    }
    return quoted + "\"";
}

std::string unescapeEntryValue(std::string_view value) {
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A lone backslash at the very end is kept as it is.
        if (value[i] != '\\' || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        char next = value[++i];
        // Any other escaped character stands for itself, so "\\" gives one backslash.
        text += next == 's'   ? ' '
                : next == 'n' ? '\n'
                : next == 't' ? '\t'
                : next == 'r' ? '\r'
                              : next;
    }
    return text;
}

std::optional<std::string> boundedFileBytes(const std::filesystem::path& file) {
    std::error_code error;
    std::uintmax_t size = std::filesystem::file_size(file, error);
    // The size check rejects a large file before opening it; reading one byte past the limit also
    // catches a file that grew after the check.
    if (error || size > MostEntryBytes)
        return std::nullopt;
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        return std::nullopt;
    std::string bytes(MostEntryBytes + 1, '\0');
    stream.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(stream.gcount()));
    if (bytes.size() > MostEntryBytes)
        return std::nullopt;
    return bytes;
}

} // namespace

std::string escapeEntryValue(std::string_view text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '\\':
            escaped += "\\\\";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\r':
            escaped += "\\r";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

std::string execValue(const std::vector<std::string>& arguments) {
    std::string exec;
    for (const std::string& argument : arguments)
        exec += (exec.empty() ? "" : " ") + quotedExecArgument(argument);
    // Escaping the whole line after quoting doubles the quoting's backslashes: the argument a"b is
    // quoted to "a\"b" and written as "a\\"b".
    return escapeEntryValue(exec);
}

std::vector<std::string> execArguments(std::string_view exec) {
    std::vector<std::string> arguments;
    std::size_t i = 0;
    while (i < exec.size()) {
        // Unquoted blanks only separate arguments, while a bare "" still yields an empty argument.
        if (exec[i] == ' ') {
            ++i;
            continue;
        }
        std::string argument;
        bool quoted = false;
        for (; i < exec.size() && (quoted || exec[i] != ' '); ++i) {
            if (exec[i] == '"')
                quoted = !quoted;
            else if ((quoted && exec[i] == '\\' && i + 1 < exec.size()) ||
                     (exec[i] == '%' && i + 1 < exec.size() && exec[i + 1] == '%'))
                argument += exec[++i];
            else
                argument += exec[i];
        }
        arguments.push_back(argument);
    }
    return arguments;
}

std::optional<std::map<std::string, std::string>>
readDesktopEntry(const std::filesystem::path& file) {
    std::optional<std::string> bytes = boundedFileBytes(file);
    if (!bytes)
        return std::nullopt;
    std::istringstream lines(*bytes);
    std::map<std::string, std::string> keys;
    bool inEntry = false;
    bool found = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            // Only the exact header turns inEntry on; any other group header turns it off, so keys
            // of other groups are dropped.
            inEntry = line == "[Desktop Entry]";
            // A [Desktop Entry] group with no keys still yields an empty map rather than nothing.
            found = found || inEntry;
            continue;
        }
        std::size_t equals = line.find('=');
        if (inEntry && equals != std::string::npos && equals > 0) {
            std::string key = line.substr(0, line.find_last_not_of(' ', equals - 1) + 1);
            std::size_t start = line.find_first_not_of(' ', equals + 1);
            // emplace keeps the first value when a key repeats.
            keys.emplace(key,
                         unescapeEntryValue(start == std::string::npos ? "" : line.substr(start)));
        }
    }
    if (!found)
        return std::nullopt;
    return keys;
}

} // namespace kestrel::platform
