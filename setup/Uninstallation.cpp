/*
 * Removes an installation without asking anything: the program's registry key in both hives, its
 * menu group and the first desktop link to it. The executable is not deleted directly. Instead, a
 * shell script written to the temporary folder and started detached waits for the given process to
 * end, then deletes the executable and itself. If the process outlives the wait, the script
 * deletes only itself.
 */
#include "Uninstallation.h"

#include "Installation.h"
#include "grab/Settings.h"
#include "platform/DetachedProcess.h"
#include "platform/FileNames.h"
#include "platform/ProgramManager.h"
#include "platform/Registry.h"
#include "platform/ReplaceWhole.h"
#include "platform/ShellLink.h"
#include "platform/SpecialFolders.h"
#include "platform/TempFiles.h"

#include <cstring>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace kestrel {
namespace {

namespace fs = std::filesystem;

// Only the owner may run or change the script, which names the program.
constexpr mode_t ScriptMode = 0700;
// The script looks ten times a second.
constexpr int ChecksPerSecond = 10;

// Both hives are tried and the results ignored, so a missing key does not stop the removal.
void deleteRegistryKeys() {
    platform::RegistryKey::deleteKey(platform::Hive::LocalMachine, ProgramKey);
    platform::RegistryKey::deleteKey(platform::Hive::CurrentUser, ProgramKey);
}

void deleteProgramGroup() {
    std::optional<platform::DdeConversation> conversation =
        platform::DdeConversation::connect("PROGMAN", "PROGMAN");
    if (conversation)
        conversation->execute("[DeleteGroup(Kestrel)]");
}

// The first link on the desktop, in the order the folder lists them, whose
// program's name holds the executable's.
void deleteDesktopLink() {
    // Any error listing the desktop, a missing folder for instance, ends the search silently.
    fs::path desktop = platform::GetSpecialFolder(platform::CSIDL_DESKTOP);
    std::error_code error;
    for (fs::directory_iterator entry(desktop, error), end; !error && entry != end;
         entry.increment(error)) {
        if (entry->path().extension() != platform::ShellLinkExtension)
            continue;
        platform::ShellLink link;
        link.Load(entry->path());
        // A substring test: a link aimed at /x/kestrel-old also matches, and only the first match
        // is removed.
        if (link.TargetFileName().find(platform::ExecutableName) != std::string::npos) {
            std::error_code ignored;
            fs::remove(entry->path(), ignored);
            return;
        }
    }
}

// A path in single quotes for the shell, each quote in it written '\''.
std::string shellQuoted(const std::string& text) {
    // For example, it's becomes 'it'\''s', which the shell reads back as the original text.
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace

std::string cleanupScript(const UninstallTarget& target, const fs::path& script) {
    // With 60 seconds and ten checks a second the bound is 600; kill -0 is polled every 0.1 s, and
    // past 600 checks the script deletes only itself and exits with status 1.
    const std::string checks = std::to_string(CleanupWaitSeconds * ChecksPerSecond);
    return "#!/bin/sh\n"
           "checks=0\n"
           "while kill -0 " +
           std::to_string(target.Process) +
           " 2>/dev/null; do\n"
           "    checks=$((checks + 1))\n"
           "    if [ \"$checks\" -gt " +
           checks + " ]; then rm -f " + shellQuoted(script.string()) +
           "; exit 1; fi\n"
           "    sleep 0.1\n"
           "done\n"
           "rm -f " +
           shellQuoted(target.Executable.string()) + "\nrm -f " + shellQuoted(script.string()) +
           "\n";
}

void UninstallProgram(const UninstallTarget& target) {
    deleteRegistryKeys();
    deleteProgramGroup();
    deleteDesktopLink();
    const fs::path script = platform::temporaryFolder() + platform::CleanupScriptName;
    // replaceWhole reports failure as a nonzero errno value, which strerror turns into the
    // exception's reason; the file gets mode 0700.
    if (int error = platform::replaceWhole(script, cleanupScript(target, script), ScriptMode))
        throw std::runtime_error("Cannot create file \"" + script.string() +
                                 "\": " + std::strerror(error));
    // Started detached so the script keeps running after this process exits, which it must wait
    // for.
    platform::startDetached("/bin/sh", {script.string()});
}

} // namespace kestrel
