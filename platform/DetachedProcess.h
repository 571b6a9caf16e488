#pragma once

#include <string>
#include <vector>

namespace kestrel::platform {

// Starts a program and forgets it: no wait, no zombie left behind, and the
// outcome is not examined. A program without a "/" is looked for on PATH.
void startDetached(const std::string& program, const std::vector<std::string>& arguments);

} // namespace kestrel::platform
