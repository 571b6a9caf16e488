/*
 * Lets the user pick a folder through the FolderBrowser in force, by default Qt's directory
 * dialog; names stay in the program's ANSI encoding and are converted only at the dialog's edge.
 */
#include "FolderBrowser.h"

#include "AnsiText.h"
#include "Codepage.h"

#include <QApplication>
#include <QFileDialog>
#include <filesystem>
#include <system_error>

namespace kestrel::platform {

bool QtFolderBrowser::browse(const std::string& title, const std::string& root,
                             std::string& folder) {
    const std::string& start = folder.empty() ? root : folder;
    QString chosen = QFileDialog::getExistingDirectory(
        QApplication::activeWindow(), fromAnsi(title), fromAnsi(start), QFileDialog::ShowDirsOnly);
    // A cancelled dialog returns an empty string, and folder is left untouched.
    if (chosen.isEmpty())
        return false;
    folder = toAnsi(chosen);
    return true;
}

template <> FolderBrowser& Replaceable<FolderBrowser>::systemService() {
    static QtFolderBrowser browser;
    return browser;
}

bool BrowseForFolder(const std::string& title, const std::string& root, std::string& folder) {
    std::error_code error;
    // A folder that does not exist, or whose check fails, gives an empty start, so the dialog
    // begins at the root; folder changes only on success.
    std::string start = std::filesystem::is_directory(ansiToUtf8(folder), error) ? folder : "";
    if (!Replaceable<FolderBrowser>::current().browse(title, root, start))
        return false;
    folder = start;
    return true;
}

} // namespace kestrel::platform
