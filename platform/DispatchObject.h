#pragma once

#include "OleError.h"
#include "OleVariant.h"

#include <string_view>
#include <vector>

namespace kestrel::platform {

enum class InvokeKind { Method, PropertyGet, PropertyPut };

// An automation object reached late-bound: every call names its member at run
// time, and the object matches the name without regard to ASCII letter case.
class DispatchObject {
public:
    virtual ~DispatchObject() = default;

    // The member's result (Empty for a put or a method without one). An unknown
    // name, a call kind the member lacks or arguments it cannot take throw
    // EOleError naming the member.
    virtual OleVariant invoke(std::string_view name, InvokeKind kind,
                              const std::vector<OleVariant>& arguments) = 0;
};

OleVariant callMethod(DispatchObject& object, std::string_view name,
                      std::vector<OleVariant> arguments = {});
OleVariant getProperty(DispatchObject& object, std::string_view name,
                       std::vector<OleVariant> arguments = {});
// The value put goes last, after any index arguments.
void putProperty(DispatchObject& object, std::string_view name, OleVariant value,
                 std::vector<OleVariant> indexes = {});

} // namespace kestrel::platform
