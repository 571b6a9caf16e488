#pragma once

#include "Replaceable.h"

#include <string>

namespace kestrel::platform {

// The folder selection dialog. Folders are windows-1251, as the program holds them.
class FolderBrowser {
public:
    virtual ~FolderBrowser() = default;
    // Shows the dialog, starting in `folder` when it names one; true, with
    // `folder` set to the chosen one, when the user chose a folder.
    virtual bool browse(const std::string& title, const std::string& root, std::string& folder) = 0;
};

// Qt's folder dialog, modal over the application's windows; only folders of
// the file system can be chosen. The root, if given, is where it starts when
// no folder is.
class QtFolderBrowser final : public FolderBrowser {
public:
    bool browse(const std::string& title, const std::string& root, std::string& folder) override;
};

template <> FolderBrowser& Replaceable<FolderBrowser>::systemService();

// Asks the folder browser in force; a folder that does not exist is not
// offered as the start.
bool BrowseForFolder(const std::string& title, const std::string& root, std::string& folder);

} // namespace kestrel::platform
