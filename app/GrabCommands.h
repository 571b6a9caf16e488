#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kestrel {

// kestrel-cli fetch ADDRESS: one page as the window fetches it.
int fetchCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

// kestrel-cli grab: a grab run over the pages chosen on the command line.
int grabCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

} // namespace kestrel
