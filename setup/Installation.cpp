/*
 * Carries out an installation from the wizard's choices, announcing each step through a callback.
 * The folder is trimmed and created first, and only a blank or uncreatable folder stops the run. A
 * file that fails to copy is counted and reported, while the menu group, the optional desktop link
 * and the registry record are still made. Paths arrive in windows-1251 and are converted to UTF-8
 * wherever the file system is touched.
 */
#include "Installation.h"

#include "grab/Settings.h"
#include "platform/Blanks.h"
#include "platform/Codepage.h"
#include "platform/FileNames.h"
#include "platform/MessageBox.h"
#include "platform/ProgramManager.h"
#include "platform/Registry.h"
#include "platform/ShellLink.h"
#include "platform/SpecialFolders.h"

#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <system_error>
#include <unistd.h>

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using ProgressLine = std::function<void(const std::string&)>;

// Errors from creating are ignored; success is judged by whether the path is a directory
// afterwards, so an existing folder passes and a plain file in its place fails.
bool createFolder(const std::string& folder) {
    std::error_code error;
    fs::path path = platform::ansiToUtf8(folder);
    fs::create_directories(path, error);
    return fs::is_directory(path, error);
}

// Copies beside the target and renames over it, so that a running copy of
// the program being replaced keeps its file and the new one keeps the run
// bits of the source. The reason for a failure, or nothing.
std::optional<std::string> copyFile(const fs::path& source, const fs::path& target) {
    // For example, target /opt/k/kestrel and process 4242 give /opt/k/kestrel.part-4242 in the
    // same folder, so the rename replaces the target in one step.
    fs::path partial = target;
    partial += ".part-" + std::to_string(getpid());
    std::error_code error;
    fs::copy_file(source, partial, fs::copy_options::overwrite_existing, error);
    if (!error)
        fs::rename(partial, target, error);
    if (!error)
        return std::nullopt;
    std::error_code ignored;
    // The partial copy is removed on any failure; the message returned is that of the copy or the
    // rename, whichever failed.
    fs::remove(partial, ignored);
    return error.message();
}

// The number of files that could not be copied; each is a progress line
// naming it and the reason.
int copyFiles(const std::string& source, const std::string& folder, const ProgressLine& addLine) {
    // The source folder is joined as given, since it is already a file-system name; only the
    // target folder needs converting.
    int failed = 0;
    for (const char* name : InstalledFiles) {
        addLine(std::string("Copying file: ") + name);
        std::optional<std::string> reason =
            copyFile(fs::path(source + "/" + name), fs::path(platform::ansiToUtf8(folder)) / name);
        if (reason) {
            addLine(std::string("Cannot copy ") + name + ": " + *reason);
            ++failed;
        }
    }
    return failed;
}

// When no conversation can be opened the commands are dropped silently, and the result of each
// command is ignored.
void sendCommands(std::initializer_list<std::string> commands) {
    std::optional<platform::DdeConversation> conversation =
        platform::DdeConversation::connect("PROGMAN", "PROGMAN");
    if (!conversation)
        return;
    for (const std::string& command : commands)
        conversation->execute(command);
}

void createProgramGroup(const std::string& folder) {
    const std::string program = folder + "/" + platform::ExecutableName;
    sendCommands({"[CreateGroup(Kestrel)]", "[ShowGroup(\"Kestrel\",1,0)]",
                  "[AddItem(\"" + program + "\",\"Kestrel\")]"});
    // A second conversation adds an item that runs the same executable with the -uninstall
    // argument.
    sendCommands({"[ShowGroup(\"Kestrel\",1,0)]",
                  "[AddItem(\"" + program +
                      "\" -uninstall,\"uninstall\",\"%SystemRoot%\\system32\\SHELL32.dll\",32)]"});
}

void createDesktopLink(const std::string& folder) {
    std::string desktop = platform::GetSpecialFolder(platform::CSIDL_DESKTOP);
    if (!desktop.empty() && desktop.back() != '/')
        desktop += '/';
    platform::ShellLink link;
    link.SetWorkingDirectory(folder);
    link.SetPath(folder + "/" + platform::ExecutableName);
    link.SetDescription("Kestrel");
    link.Save(desktop + DesktopLinkName + platform::ShellLinkExtension);
}

// Stores the folder, with its trailing slash, under the per-user hive; nothing is written when the
// key cannot be opened or created.
void writeRegistryRecord(const std::string& programFolder) {
    std::optional<platform::RegistryKey> key =
        platform::RegistryKey::openOrCreate(platform::Hive::CurrentUser, ProgramKey);
    if (key)
        key->writeString("ProgramPath", programFolder);
}

} // namespace

InstallOutcome PerformInstall(const InstallChoices& choices, const ProgressLine& addProgressLine) {
    std::string folder(platform::trimBlanks(choices.FolderField));
    if (folder.empty()) {
        platform::showMessage("Error!", "Invalid pathname!");
        return InstallOutcome::Refused;
    }
    // Only one trailing slash is dropped: "/opt/k/" becomes "/opt/k" and programFolder "/opt/k/".
    if (folder.back() == '/')
        folder.pop_back();
    const std::string programFolder = folder + "/";

    addProgressLine("Creating installation folder.");
    if (!createFolder(folder)) {
        platform::showMessage("Error", "Cannot create folder: " + platform::ansiToUtf8(folder));
        platform::showMessage("Error", "Installation cancelled.");
        return InstallOutcome::Refused;
    }
    const int notCopied = copyFiles(choices.SourceFolder, folder, addProgressLine);
    addProgressLine("Creating Start menu program group.");
    createProgramGroup(folder);
    if (choices.DesktopIcon) {
        addProgressLine("Creating desktop shortcut.");
        createDesktopLink(folder);
    }
    addProgressLine("Creating registry record.");
    writeRegistryRecord(programFolder);
    // A blank line separates the steps from the final verdict.
    addProgressLine("");
    if (notCopied > 0) {
        // For example, one failed copy reads "1 of 3 files not copied."
        addProgressLine("Installation incomplete: " + std::to_string(notCopied) + " of " +
                        std::to_string(std::size(InstalledFiles)) + " files not copied.");
        platform::showMessage("Error", "Program installed incompletely: see the list of steps.");
        return InstallOutcome::Incomplete;
    }
    addProgressLine("Installation successful!");
    platform::showMessage("OK", "Program installed!");
    return InstallOutcome::Installed;
}

} // namespace kestrel
