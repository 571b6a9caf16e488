/*
 * Passes each shell request to the Shell in force, by default an XdgShell, which hands only an
 * "open" verb's file, converted to UTF-8, to xdg-open.
 */
#include "Shell.h"

#include "Codepage.h"
#include "DetachedProcess.h"

#include <strings.h>

namespace kestrel::platform {

void XdgShell::execute(const ShellRequest& request) {
    if (strcasecmp(request.Verb.c_str(), "open") != 0)
        return;
    startDetached("xdg-open", {ansiToUtf8(request.File)});
}

template <> Shell& Replaceable<Shell>::systemService() {
    static XdgShell shell;
    return shell;
}

void shellExecute(const ShellRequest& request) {
    Replaceable<Shell>::current().execute(request);
}

} // namespace kestrel::platform
