#include "ProgramManager.h"

#include "AnsiCase.h"
#include "AsciiCase.h"
#include "Codepage.h"
#include "CommandLine.h"
#include "DesktopEntry.h"
#include "ReplaceWhole.h"
#include "XdgFolders.h"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <vector>

namespace kestrel::platform {
namespace {

// The file names of a group's entries: "progman-" and the group's name,
// its letters in lower case (progman matches names without regard to case)
// and every byte but a letter or digit written as "_" and two hex digits,
// so that two groups never share a file and the name never holds a "-".
std::string nameForFiles(std::string_view name) {
    std::string encoded;
    for (char c : name) {
        unsigned char lower = ansiToLower(static_cast<unsigned char>(c));
        if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9')) {
            encoded += static_cast<char>(lower);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "_%02x", lower);
            encoded += hex;
        }
    }
    return encoded;
}

std::string xmlText(std::string_view text) {
    std::string escaped;
    for (char c : text)
        escaped += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    return escaped;
}

bool writeEntry(const std::filesystem::path& file, const std::string& bytes) {
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    return replaceWhole(file, bytes) == 0;
}

std::vector<std::filesystem::path> itemEntries(const ProgramGroupFiles& files) {
    std::vector<std::filesystem::path> items;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(files.Applications, error), end;
         !error && entry != end; entry.increment(error)) {
        std::string name = entry->path().filename().string();
        if (name.rfind(files.ItemPrefix, 0) == 0 && entry->path().extension() == ".desktop")
            items.push_back(entry->path());
    }
    std::sort(items.begin(), items.end());
    return items;
}

// The menu file merges the group into the desktop's applications menu as a
// submenu of its own, listing the items' entries by file name.
std::string menuFile(std::string_view group, const ProgramGroupFiles& files) {
    std::string menu = "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/menu-spec/1.0/menu.dtd\">\n"
                       "<Menu>\n"
                       "  <Name>Applications</Name>\n"
                       "  <Menu>\n"
                       "    <Name>" +
                       xmlText(ansiToUtf8(group)) + "</Name>\n    <Directory>" +
                       files.Directory.filename().string() + "</Directory>\n    <Include>\n";
    for (const std::filesystem::path& item : itemEntries(files))
        menu += "      <Filename>" + xmlText(item.filename().string()) + "</Filename>\n";
    return menu + "    </Include>\n  </Menu>\n</Menu>\n";
}

bool writeMenu(std::string_view group) {
    ProgramGroupFiles files = programGroupFiles(group);
    return writeEntry(files.Menu, menuFile(group, files));
}

bool createGroup(std::string_view group) {
    ProgramGroupFiles files = programGroupFiles(group);
    std::string directory =
        "[Desktop Entry]\nType=Directory\nName=" + escapeEntryValue(ansiToUtf8(group)) +
        "\nIcon=folder\n";
    return writeEntry(files.Directory, directory) && writeMenu(group);
}

bool deleteGroup(std::string_view group) {
    ProgramGroupFiles files = programGroupFiles(group);
    std::error_code error;
    bool existed = std::filesystem::remove(files.Menu, error);
    existed = std::filesystem::remove(files.Directory, error) || existed;
    for (const std::filesystem::path& item : itemEntries(files))
        existed = std::filesystem::remove(item, error) || existed;
    return existed;
}

// An unquoted program path may hold blanks, as it may on Windows: the
// shortest leading part of the line that names an existing file is the
// program, the rest its arguments.
std::vector<std::string> commandLineArguments(std::string_view commandLine) {
    commandLine.remove_prefix(std::min(commandLine.find_first_not_of(' '), commandLine.size()));
    if (!commandLine.empty() && commandLine.front() != '"') {
        for (std::size_t end = commandLine.find(' ');; end = commandLine.find(' ', end + 1)) {
            std::string_view program = commandLine.substr(0, end);
            std::error_code error;
            if (std::filesystem::is_regular_file(ansiToUtf8(program), error)) {
                std::vector<std::string> arguments =
                    end == std::string_view::npos
                        ? std::vector<std::string>{""}
                        : splitCommandLine("p " + std::string(commandLine.substr(end)));
                arguments.front() = program;
                return arguments;
            }
            if (end == std::string_view::npos)
                break;
        }
    }
    return splitCommandLine(commandLine);
}

// The shell library's icons by their index, as icon theme names; an item
// without an icon of its own shows its program's, named after the program
// as icon themes name applications' icons.
std::string themeIcon(const std::vector<std::string>& program, const std::string& iconPath,
                      const std::string& iconIndex) {
    if (iconPath.empty()) {
        std::string name = std::filesystem::path(program.front()).filename().string();
        return name.empty() ? "application-x-executable" : name;
    }
    std::string library = foldAsciiCase(iconPath);
    bool shellLibrary = library.size() >= 11 && library.ends_with("shell32.dll");
    if (shellLibrary && iconIndex == "32")
        return "user-trash-full";
    return "application-x-executable";
}

bool addItem(std::string_view group, const std::vector<std::string>& arguments) {
    if (group.empty() || arguments.empty() || arguments[0].empty())
        return false;
    std::vector<std::string> program = commandLineArguments(arguments[0]);
    if (program.empty())
        return false;
    std::string name = arguments.size() > 1 && !arguments[1].empty()
                           ? arguments[1]
                           : std::filesystem::path(program.front()).stem().string();
    for (std::string& argument : program)
        argument = ansiToUtf8(argument);
    std::string icon = themeIcon(program, arguments.size() > 2 ? arguments[2] : "",
                                 arguments.size() > 3 ? arguments[3] : "");
    std::string entry =
        "[Desktop Entry]\nType=Application\nName=" + escapeEntryValue(ansiToUtf8(name)) +
        "\nExec=" + execValue(program) + "\nIcon=" + escapeEntryValue(icon) + "\nTerminal=false\n";
    ProgramGroupFiles files = programGroupFiles(group);
    std::filesystem::path file =
        files.Applications / (files.ItemPrefix + nameForFiles(name) + ".desktop");
    return writeEntry(file, entry) && writeMenu(group);
}

// An argument wholly in double quotes loses them; one that goes on after its
// quoted part, such as a quoted program followed by its arguments, keeps them.
std::string unquotedArgument(std::string_view raw) {
    std::size_t first = raw.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    raw = raw.substr(first, raw.find_last_not_of(' ') - first + 1);
    if (raw.size() >= 2 && raw.front() == '"' && raw.find('"', 1) == raw.size() - 1)
        return std::string(raw.substr(1, raw.size() - 2));
    return std::string(raw);
}

// One command: "[", its name, then its arguments in brackets, separated by
// commas; a part in double quotes may hold commas and brackets. Returns the
// position after the command, or npos when the text is no command.
std::size_t parseCommand(std::string_view text, std::size_t at, std::string& name,
                         std::vector<std::string>& arguments) {
    std::size_t open = text.find('(', at);
    if (text[at] != '[' || open == std::string_view::npos)
        return std::string_view::npos;
    name = text.substr(at + 1, open - at - 1);
    arguments.clear();
    std::size_t i = open + 1;
    while (i < text.size() && text[i] != ')') {
        std::size_t start = i;
        for (bool quoted = false; i < text.size() && (quoted || (text[i] != ',' && text[i] != ')'));
             ++i)
            quoted = text[i] == '"' ? !quoted : quoted;
        arguments.push_back(unquotedArgument(text.substr(start, i - start)));
        if (i < text.size() && text[i] == ',')
            ++i;
    }
    if (i + 1 >= text.size() || text[i + 1] != ']')
        return std::string_view::npos;
    return i + 2;
}

} // namespace

ProgramGroupFiles programGroupFiles(std::string_view group) {
    std::string name = "progman-" + nameForFiles(group);
    std::filesystem::path data = xdgDataHome();
    return {data / "desktop-directories" / (name + ".directory"),
            std::filesystem::path(xdgConfigHome()) / "menus" / "applications-merged" /
                (name + ".menu"),
            data / "applications", name + "-"};
}

bool ProgramManager::execute(std::string_view commands) {
    std::string name;
    std::vector<std::string> arguments;
    bool succeeded = true;
    std::size_t at = 0;
    while (at < commands.size()) {
        at = parseCommand(commands, at, name, arguments);
        if (at == std::string_view::npos)
            return false;
        succeeded = executeOne(name, arguments) && succeeded;
    }
    return succeeded;
}

bool ProgramManager::executeOne(const std::string& name,
                                const std::vector<std::string>& arguments) {
    std::string command = foldAsciiCase(name);
    std::string group = arguments.empty() ? std::string() : arguments.front();
    if (command == "creategroup" && !group.empty()) {
        m_group = group;
        return createGroup(group);
    }
    if (command == "showgroup" && !group.empty()) {
        // Showing changes nothing here, but it chooses the group the next items go to.
        m_group = group;
        return std::filesystem::exists(programGroupFiles(group).Menu);
    }
    if (command == "additem")
        return addItem(m_group, arguments);
    if (command == "deletegroup" && !group.empty()) {
        if (ansiEqualsIgnoringCase(group, m_group))
            m_group.clear();
        return deleteGroup(group);
    }
    return false;
}

template <> DdeServer& Replaceable<DdeServer>::systemService() {
    static ProgramManager programManager;
    return programManager;
}

std::optional<DdeConversation> DdeConversation::connect(std::string_view service,
                                                        std::string_view topic) {
    if (!ansiEqualsIgnoringCase(service, "PROGMAN") || !ansiEqualsIgnoringCase(topic, "PROGMAN"))
        return std::nullopt;
    return DdeConversation(Replaceable<DdeServer>::current());
}

DdeConversation::DdeConversation(DdeServer& server) : m_server(&server) {
    m_server->connected();
}

DdeConversation::DdeConversation(DdeConversation&& other) noexcept : m_server(other.m_server) {
    other.m_server = nullptr;
}

DdeConversation::~DdeConversation() {
    if (m_server != nullptr)
        m_server->disconnected();
}

bool DdeConversation::execute(std::string_view commands) {
    return m_server->execute(commands);
}

} // namespace kestrel::platform
