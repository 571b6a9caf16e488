#pragma once

#include "app/Cli.h"

#include <sstream>
#include <string>
#include <vector>

namespace kestrel::test {

// What one kestrel-cli command line gives: its exit status and what it wrote.
struct CliRun {
    int status;
    std::string out;
    std::string err;
};

inline CliRun cli(const std::vector<std::string>& arguments) {
    std::ostringstream out, err;
    int status = runCli(arguments, out, err);
    return {status, out.str(), err.str()};
}

} // namespace kestrel::test
