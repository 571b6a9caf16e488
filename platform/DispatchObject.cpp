/*
 * Thin helpers that turn a call on an automation object into invoke with the matching InvokeKind.
 * putProperty appends the new value after the indexes, so the handler sees the indexes first and
 * the value last.
 */
#include "DispatchObject.h"

namespace kestrel::platform {

OleVariant callMethod(DispatchObject& object, std::string_view name,
                      std::vector<OleVariant> arguments) {
    return object.invoke(name, InvokeKind::Method, arguments);
}

OleVariant getProperty(DispatchObject& object, std::string_view name,
                       std::vector<OleVariant> arguments) {
    return object.invoke(name, InvokeKind::PropertyGet, arguments);
}

void putProperty(DispatchObject& object, std::string_view name, OleVariant value,
                 std::vector<OleVariant> indexes) {
    indexes.push_back(std::move(value));
    object.invoke(name, InvokeKind::PropertyPut, indexes);
}

} // namespace kestrel::platform
