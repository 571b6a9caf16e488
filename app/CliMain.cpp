/*
 * Hands the arguments after the program name, and the standard streams, to runCli.
 */
#include "app/Cli.h"

#include <iostream>

int main(int argc, char** argv) {
    return kestrel::runCli(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
