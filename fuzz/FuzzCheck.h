#pragma once

#include <string_view>

namespace kestrel::fuzz {

// Shows bytes on standard error, control and non-ASCII bytes as \xNN, cut
// after a few hundred.
void printEscaped(const char* label, std::string_view bytes);

// Reports a broken promise of the code under test and aborts, which libFuzzer
// takes for a crash: it stops and keeps the input.
[[noreturn]] void promiseBroken(const char* target, const char* what);

// The same for a target whose input is one run of bytes, shown first under
// its label.
[[noreturn]] void inputBreaksPromise(const char* target, const char* label, std::string_view input,
                                     const char* what);

} // namespace kestrel::fuzz
