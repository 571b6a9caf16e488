#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kestrel {

// kestrel-cli: the commands of Kestrel without its window. `arguments` are
// those after the program name; the result is the exit status.
int runCli(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

} // namespace kestrel
