#pragma once

#include "DispatchObject.h"

#include <functional>
#include <map>
#include <string>
#include <utility>

namespace kestrel::platform {

// An automation object whose members are a table of handlers, one for each
// name and call kind, so a server object only lists what it answers.
class DispatchMembers : public DispatchObject {
public:
    using Arguments = std::vector<OleVariant>;
    using Handler = std::function<OleVariant(const Arguments&)>;

    OleVariant invoke(std::string_view name, InvokeKind kind, const Arguments& arguments) override;

protected:
    // Adds (or replaces) the handler for this member and call kind.
    void addMember(std::string_view name, InvokeKind kind, Handler handler);

    // Throws EOleError unless there are exactly `count` arguments; invoke()
    // adds the member's name to a handler's errors.
    static void expectArgumentCount(const Arguments& arguments, std::size_t count);

private:
    std::map<std::pair<std::string, InvokeKind>, Handler> m_members;
};

} // namespace kestrel::platform
