#pragma once

#include <filesystem>
#include <string>

namespace kestrel::platform {

// The shell link object: a desktop file that starts a program. On Linux a
// link is a desktop entry (ending in ShellLinkExtension, not .lnk), made
// executable so that the desktop runs it. Paths and texts are windows-1251,
// as the program holds them; the file holds them in UTF-8.
class ShellLink {
public:
    void SetPath(const std::string& target) { m_path = target; }
    void SetWorkingDirectory(const std::string& folder) { m_workingDirectory = folder; }
    void SetDescription(const std::string& description) { m_description = description; }

    // The program the link starts, as the last SetPath or Load set it.
    const std::string& GetPath() const { return m_path; }
    const std::string& GetWorkingDirectory() const { return m_workingDirectory; }
    const std::string& GetDescription() const { return m_description; }
    // The target's own name, without its folder.
    std::string TargetFileName() const;

    // Writes the link to `file` (a file-system name), replacing one that is
    // there; false when it cannot be written.
    bool Save(const std::filesystem::path& file) const;
    // Reads a link; false, leaving the object as it was, when the file is no
    // desktop entry that starts a program.
    bool Load(const std::filesystem::path& file);

private:
    std::string m_path;
    std::string m_workingDirectory;
    std::string m_description;
};

} // namespace kestrel::platform
