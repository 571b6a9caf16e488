#pragma once

#include "ResultList.h"

#include <string>

namespace kestrel {

// The result list as its text file holds it: the entries in list order, each
// followed by CR LF, as the windows-1251 bytes they are; nothing else.
std::string ResultListText(const ResultList& results);

// Writes the list's text file under `fileName` (a path of the file system,
// relative ones to the current folder). An existing file is replaced only
// once the new one is whole, so a full disk or a killed program leaves the
// old list or the new one, never neither; a device or a FIFO (/dev/stdout)
// is written in place, never replaced. A file that cannot be made raises
// "Cannot create file "<name>". <reason>", and nothing is written.
void SaveResultListText(const ResultList& results, const std::string& fileName);

} // namespace kestrel
