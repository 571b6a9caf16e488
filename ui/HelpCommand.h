#pragma once

#include <string>

namespace kestrel {

// The help viewer's command line for the help file in `folder` (a file-system
// name with its trailing separator): the file's path in quotes, since an
// installation folder may hold a blank.
std::string helpCommandLine(const std::string& folder);

// Opens the help file beside the running executable; the outcome is not examined.
void showHelp();

} // namespace kestrel
