#pragma once

#include <functional>
#include <string>

namespace kestrel {

// What the wizard hands the installation: the folder field as typed and the
// desktop option (windows-1251, as the program holds its texts), and the
// folder the files are copied from (the command line's, as the file system
// names it).
struct InstallChoices {
    std::string FolderField;
    bool DesktopIcon = true;
    std::string SourceFolder;
};

enum class InstallOutcome {
    Refused,    // nothing installed: the folder was blank or could not be made
    Installed,  // every step done
    Incomplete, // installed, but a file could not be copied
};

// The files an installation copies, in order, under the same name.
inline constexpr const char* InstalledFiles[] = {"kestrel", "Kestrel.html", "kestrel.xml"};

// The menu group and the desktop link the installation makes.
inline constexpr const char* ProgramGroupName = "Kestrel";
inline constexpr const char* DesktopLinkName = "Kestrel";

// Installs the program as the choices say, announcing each step through
// `addProgressLine` and telling the outcome in a message box.
InstallOutcome PerformInstall(const InstallChoices& choices,
                              const std::function<void(const std::string&)>& addProgressLine);

} // namespace kestrel
