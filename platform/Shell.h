#pragma once

#include "Replaceable.h"

#include <string>

namespace kestrel::platform {

// Show command of a shell request: activate the window in its current size and place.
inline constexpr int SW_SHOW = 5;

// What the desktop is asked to do with a document or web address.
struct ShellRequest {
    std::string Verb;
    std::string File; // windows-1251, as the program holds it
    std::string Parameters;
    std::string Directory;
    int ShowCommand = SW_SHOW;
};

class Shell {
public:
    virtual ~Shell() = default;
    virtual void execute(const ShellRequest& request) = 0;
};

// The desktop's own handler: "open" goes to xdg-open, started detached. The
// parameters and folder only matter for programs, which xdg-open does not
// start with arguments, and any other verb has no freedesktop.org equivalent.
class XdgShell final : public Shell {
public:
    void execute(const ShellRequest& request) override;
};

template <> Shell& Replaceable<Shell>::systemService();

// Hands a request to the shell in force; the outcome is not reported.
void shellExecute(const ShellRequest& request);

} // namespace kestrel::platform
