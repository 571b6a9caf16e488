/*
 * Checked reads of OleVariant and 1-based indexing of OleArray. Each accessor compares kind(), the
 * index of the held alternative, whose order matches OleKind, with the kind it wants, and on a
 * mismatch throwWrongKind throws EOleError naming both through oleKindName. asInteger also takes a
 * SmallInt. OleArray keeps its elements row by row in one vector, and offset turns a checked
 * 1-based (row, column) pair into a position in it.
 */
#include "OleVariant.h"

#include "OleError.h"

namespace kestrel::platform {

const char* oleKindName(OleKind kind) {
    switch (kind) {
    case OleKind::Empty:
        return "Empty";
    case OleKind::Boolean:
        return "Boolean";
    case OleKind::SmallInt:
        return "SmallInt";
    case OleKind::Integer:
        return "Integer";
    case OleKind::String:
        return "String";
    case OleKind::Array:
        return "Array";
    case OleKind::Dispatch:
        return "Dispatch";
    }
    // Reached only for a value outside the enumerators, since each one returns above.
    return "unknown";
}

namespace {

[[noreturn]] void throwWrongKind(OleKind wanted, OleKind held) {
    throw EOleError(std::string("Type mismatch: expected ") + oleKindName(wanted) + ", got " +
                    oleKindName(held));
}

} // namespace

OleVariant::OleVariant(OleArray array)
    : m_value(std::make_shared<const OleArray>(std::move(array))) {}

OleVariant::OleVariant(DispatchRef object) {
    // A null reference skips the assignment, so m_value stays monostate and kind() reports Empty.
    if (object != nullptr)
        m_value = std::move(object);
}

bool OleVariant::asBoolean() const {
    if (kind() != OleKind::Boolean)
        throwWrongKind(OleKind::Boolean, kind());
    return std::get<bool>(m_value);
}

std::int16_t OleVariant::asSmallInt() const {
    if (kind() != OleKind::SmallInt)
        throwWrongKind(OleKind::SmallInt, kind());
    return std::get<std::int16_t>(m_value);
}

std::int32_t OleVariant::asInteger() const {
    if (kind() == OleKind::SmallInt)
        return std::get<std::int16_t>(m_value);
    if (kind() != OleKind::Integer)
        throwWrongKind(OleKind::Integer, kind());
    return std::get<std::int32_t>(m_value);
}

const std::string& OleVariant::asString() const {
    if (kind() != OleKind::String)
        throwWrongKind(OleKind::String, kind());
    return std::get<std::string>(m_value);
}

const OleArray& OleVariant::asArray() const {
    if (kind() != OleKind::Array)
        throwWrongKind(OleKind::Array, kind());
    // The array is held through a shared pointer to const, so this reference stays good as long as
    // the variant does.
    return *std::get<std::shared_ptr<const OleArray>>(m_value);
}

const DispatchRef& OleVariant::asDispatch() const {
    if (kind() != OleKind::Dispatch)
        throwWrongKind(OleKind::Dispatch, kind());
    return std::get<DispatchRef>(m_value);
}

OleArray::OleArray(std::size_t rows, std::size_t columns)
    : m_rows(rows), m_columns(columns), m_elements(rows * columns) {}

const OleVariant& OleArray::at(std::size_t row, std::size_t column) const {
    return m_elements[offset(row, column)];
}

OleVariant& OleArray::at(std::size_t row, std::size_t column) {
    return m_elements[offset(row, column)];
}

std::size_t OleArray::offset(std::size_t row, std::size_t column) const {
    if (row < 1 || row > m_rows || column < 1 || column > m_columns)
        throw EOleError("Array index (" + std::to_string(row) + ", " + std::to_string(column) +
                        ") is outside 1.." + std::to_string(m_rows) + " by 1.." +
                        std::to_string(m_columns));
    // Row-major: with 3 columns, (2, 1) gives (2 - 1) * 3 + 0 = 3, the fourth element.
    return (row - 1) * m_columns + (column - 1);
}

} // namespace kestrel::platform
