#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kestrel {

// kestrel-cli convert --binary|--text IN OUT: loads an XML document in either
// form and writes it in the binary form or as compact text; the exit status.
int convertCommand(const std::vector<std::string>& arguments, std::ostream& err);

} // namespace kestrel
