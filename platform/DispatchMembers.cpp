/*
 * Dispatches an automation call by looking up a handler under its ASCII-folded name and call kind.
 * The handler's EOleError is rethrown prefixed with the member name. When nothing matches, the
 * error tells apart a name listed under another kind from one not listed at all. Subclasses fill
 * the table through addMember and check arity with expectArgumentCount.
 */
#include "DispatchMembers.h"

#include "AsciiCase.h"

namespace kestrel::platform {
namespace {

const char* invokeKindName(InvokeKind kind) {
    switch (kind) {
    case InvokeKind::Method:
        return "method call";
    case InvokeKind::PropertyGet:
        return "property get";
    case InvokeKind::PropertyPut:
        return "property put";
    }
    // Reached only for a value outside the three kinds listed.
    return "call";
}

// A handler's own failures (an argument of the wrong kind, a server error) say
// which member raised them, as the caller only sees the message.
OleVariant callNaming(std::string_view name, const DispatchMembers::Handler& handler,
                      const DispatchMembers::Arguments& arguments) {
    try {
        return handler(arguments);
    } catch (const EOleError& error) {
        throw EOleError("\"" + std::string(name) + "\": " + error.what());
    }
}

} // namespace

OleVariant DispatchMembers::invoke(std::string_view name, InvokeKind kind,
                                   const Arguments& arguments) {
    // Folded once for lookup; messages quote the name as the caller wrote it.
    std::string folded = foldAsciiCase(name);
    auto found = m_members.find({folded, kind});
    if (found != m_members.end())
        return callNaming(name, found->second, arguments);
    // Keys sort by folded name before kind; the entry found here shares the name only when this
    // member is listed under some other kind, which gives the more precise error.
    auto sameName = m_members.lower_bound({folded, InvokeKind::Method});
    if (sameName != m_members.end() && sameName->first.first == folded)
        throw EOleError("Member \"" + std::string(name) + "\" does not support a " +
                        invokeKindName(kind));
    throw EOleError("Unknown name \"" + std::string(name) + "\"");
}

void DispatchMembers::addMember(std::string_view name, InvokeKind kind, Handler handler) {
    // operator[] replaces any earlier handler for the same name and kind.
    m_members[{foldAsciiCase(name), kind}] = std::move(handler);
}

void DispatchMembers::expectArgumentCount(const Arguments& arguments, std::size_t count) {
    if (arguments.size() != count)
        throw EOleError("wrong number of arguments: " + std::to_string(count) + " expected, " +
                        std::to_string(arguments.size()) + " given");
}

} // namespace kestrel::platform
