/*
 * Shared reporting for the fuzz targets: printEscaped shows an input on standard error as quoted
 * text, and promiseBroken prints a tagged message and aborts, so libFuzzer stops and keeps that
 * input.
 */
#include "FuzzCheck.h"

#include <cstdio>
#include <cstdlib>

namespace kestrel::fuzz {

void printEscaped(const char* label, std::string_view bytes) {
    constexpr std::size_t Shown = 400;
    std::fprintf(stderr, "%s (%zu bytes): \"", label, bytes.size());
    for (char c : bytes.substr(0, Shown)) {
        const auto u = static_cast<unsigned char>(c);
        // Quote and backslash are escaped too, so the quoted output stays unambiguous: a byte 0x22
        // prints as \x22.
        if (u >= 32 && u < 127 && c != '"' && c != '\\')
            std::fputc(c, stderr);
        else
            std::fprintf(stderr, "\\x%02x", u);
    }
    std::fprintf(stderr, "\"%s\n", bytes.size() > Shown ? " [...]" : "");
}

void promiseBroken(const char* target, const char* what) {
    std::fprintf(stderr, "==%s== %s\n", target, what);
    std::abort();
}

void inputBreaksPromise(const char* target, const char* label, std::string_view input,
                        const char* what) {
    printEscaped(label, input);
    promiseBroken(target, what);
}

} // namespace kestrel::fuzz
