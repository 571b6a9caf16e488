/*
 * Hands the arguments to runKestrel and exits with its result.
 */
#include "app/Entry.h"

int main(int argc, char** argv) {
    return kestrel::runKestrel(argc, argv);
}
