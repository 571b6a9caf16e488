/*
 * Converts a ShellLink to and from a desktop entry. Save renders the Name, Exec and optional Path
 * keys in UTF-8 and replaces the file whole with an executable mode. Load reads those keys back
 * into the windows-1251 fields.
 */
#include "ShellLink.h"

#include "Codepage.h"
#include "DesktopEntry.h"
#include "ReplaceWhole.h"

namespace kestrel::platform {
namespace {

// Read and run by all, written by the owner: the desktop starts only a link
// whose file is executable.
constexpr mode_t LinkMode = 0755;

std::string linkEntry(const ShellLink& link, const std::filesystem::path& file) {
    // With no description, the link file's stem names it, so a link saved as Tool.desktop shows as
    // Tool.
    std::string name =
        link.GetDescription().empty() ? file.stem().string() : ansiToUtf8(link.GetDescription());
    std::string entry = "[Desktop Entry]\n"
                        "Type=Application\n"
                        "Name=" +
                        escapeEntryValue(name) +
                        "\nExec=" + execValue({ansiToUtf8(link.GetPath())}) + "\n";
    if (!link.GetWorkingDirectory().empty())
        entry += "Path=" + escapeEntryValue(ansiToUtf8(link.GetWorkingDirectory())) + "\n";
    return entry;
}

} // namespace

std::string ShellLink::TargetFileName() const {
    // A path with no '/' is its own file name, and "/opt/app/run" gives "run".
    std::size_t slash = m_path.rfind('/');
    return slash == std::string::npos ? m_path : m_path.substr(slash + 1);
}

bool ShellLink::Save(const std::filesystem::path& file) const {
    return replaceWhole(file, linkEntry(*this, file), LinkMode) == 0;
}

bool ShellLink::Load(const std::filesystem::path& file) {
    auto entry = readDesktopEntry(file);
    if (!entry || (*entry)["Type"] != "Application")
        return false;
    // Only the first Exec word, the program, is kept; any arguments after it are dropped.
    std::vector<std::string> arguments = execArguments((*entry)["Exec"]);
    if (arguments.empty())
        return false;
    m_path = utf8ToAnsi(arguments.front());
    m_workingDirectory = utf8ToAnsi((*entry)["Path"]);
    m_description = utf8ToAnsi((*entry)["Name"]);
    return true;
}

} // namespace kestrel::platform
