#pragma once

#include "grab/ResultList.h"

#include <string>

namespace kestrel {

// The start of the hand-over files' names in the temporary folder.
inline constexpr const char* HandOverPrefix = "KS";

// The switch that has the checker check the list it is given.
inline constexpr const char* CheckerListSwitch = "/s";

// The checker's command line: its folder (windows-1251, with its trailing
// separator, as the store holds it) joined to its executable as they stand,
// then the hand-over file (a file-system name) in quotes and the switch.
std::string checkerCommandLine(const std::string& checkerFolder, const std::string& handOverFile);

// Writes the whole list, empty or not, to a new hand-over file in the
// temporary folder and starts the checker on it. Neither the file nor the
// empty one reserving its name is deleted: the checker reads it when it
// pleases. A file that cannot be made raises "Cannot create file "<name>".
// <reason>", and the checker is not started.
void handOverToChecker(const ResultList& results, const std::string& checkerFolder);

} // namespace kestrel
