#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestrel::platform {

class DispatchObject;
class OleArray;

// An automation object as callers hold it; dropping the last reference
// releases the object.
using DispatchRef = std::shared_ptr<DispatchObject>;

enum class OleKind { Empty, Boolean, SmallInt, Integer, String, Array, Dispatch };

// The name of a kind, as error messages give it.
const char* oleKindName(OleKind kind);

// One value passed to or returned by an automation call. Strings are the
// program's windows-1251 bytes. An array is shared and never changed after it
// is made, so copying a variant that holds a large one costs nothing.
class OleVariant {
public:
    OleVariant() = default;
    OleVariant(bool value) : m_value(value) {}
    OleVariant(std::int16_t value) : m_value(value) {}
    OleVariant(std::int32_t value) : m_value(value) {}
    OleVariant(std::string value) : m_value(std::move(value)) {}
    OleVariant(const char* value) : m_value(std::string(value)) {}
    OleVariant(OleArray array);
    // A null reference, which refers to no object, is Empty.
    OleVariant(DispatchRef object);

    OleKind kind() const { return static_cast<OleKind>(m_value.index()); }
    bool isEmpty() const { return kind() == OleKind::Empty; }

    // Each read throws EOleError naming both kinds when the value is of another kind.
    bool asBoolean() const;
    std::int16_t asSmallInt() const;
    // A 16-bit value widens to 32 bits without loss, so it is read as well.
    std::int32_t asInteger() const;
    const std::string& asString() const;
    const OleArray& asArray() const;
    // Never null: a Dispatch variant always refers to an object.
    const DispatchRef& asDispatch() const;

private:
    std::variant<std::monostate, bool, std::int16_t, std::int32_t, std::string,
                 std::shared_ptr<const OleArray>, DispatchRef>
        m_value;
};

// A two-dimensional array of variants, rows by columns, indexed from 1 in both
// dimensions as automation arrays are.
class OleArray {
public:
    OleArray(std::size_t rows, std::size_t columns);

    std::size_t rows() const { return m_rows; }
    std::size_t columns() const { return m_columns; }

    // The element at (row, column), both from 1; throws EOleError out of bounds.
    const OleVariant& at(std::size_t row, std::size_t column) const;
    OleVariant& at(std::size_t row, std::size_t column);

private:
    std::size_t offset(std::size_t row, std::size_t column) const;

    std::size_t m_rows;
    std::size_t m_columns;
    std::vector<OleVariant> m_elements;
};

} // namespace kestrel::platform
