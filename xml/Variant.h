#pragma once

#include <cstdint>
#include <cstring>

#include "xml/ShortBytes.h"
#include <string>
#include <string_view>

namespace kestrel::xml {

// Kinds of value, by their OLE Automation VARIANT codes.
enum VariantKind : std::uint16_t {
    varEmpty = 0,
    varNull = 1,
    varSmallint = 2, // 16-bit integer
    varInteger = 3,  // 32-bit integer
    varSingle = 4,
    varDouble = 5,
    varCurrency = 6, // 64-bit integer scaled by 10000
    varDate = 7,     // days since 30 December 1899
    varOleStr = 8,   // UTF-16 string
    varBoolean = 11,
    varShortInt = 16, // signed byte
    varByte = 17,
    varWord = 18,     // unsigned 16-bit
    varLongWord = 19, // unsigned 32-bit
    varInt64 = 20,
    varString = 256,       // 8-bit string in the program's code page
    varByteArray = 0x2011, // array of bytes
};

// One tagged value of any of the kinds above, 16 bytes: numbers in place,
// strings of up to 13 bytes in place, longer ones shared between copies.
class Variant {
public:
    Variant() noexcept { std::memset(m_bytes, 0, sizeof m_bytes); } // empty
    Variant(std::string_view ansi) : Variant() { setBytes(varString, ansi.data(), ansi.size()); }
    Variant(const char* ansi) : Variant(std::string_view(ansi)) {}
    Variant(const std::string& ansi) : Variant(std::string_view(ansi)) {}
    explicit Variant(std::int32_t value) noexcept;
    explicit Variant(double value) noexcept;
    explicit Variant(bool value) noexcept;
    Variant(const Variant& other) noexcept : Variant(other, Copy{}) {}
    Variant(Variant&& other) noexcept {
        std::memcpy(m_bytes, other.m_bytes, sizeof m_bytes);
        std::memset(other.m_bytes, 0, sizeof other.m_bytes);
    }
    Variant& operator=(const Variant& other) noexcept;
    Variant& operator=(Variant&& other) noexcept;
    ~Variant() {
        if (isShared())
            releaseShared();
    }

    static Variant null() noexcept;
    static Variant smallint(std::int16_t value) noexcept;
    static Variant shortInt(std::int8_t value) noexcept;
    static Variant byte(std::uint8_t value) noexcept;
    static Variant word(std::uint16_t value) noexcept;
    static Variant longWord(std::uint32_t value) noexcept;
    static Variant int64(std::int64_t value) noexcept;
    static Variant single(float value) noexcept;
    static Variant currency(std::int64_t scaledBy10000) noexcept;
    static Variant date(double days) noexcept;
    static Variant wide(std::u16string_view text);
    static Variant bytes(std::string_view data);

    VariantKind kind() const noexcept {
        return static_cast<VariantKind>(m_bytes[0] | m_bytes[1] << 8);
    }
    bool isEmpty() const noexcept { return kind() == varEmpty; }
    bool isNull() const noexcept { return kind() == varNull; }
    // Integer kinds, booleans and currency's scaled value as stored.
    std::int64_t integerValue() const noexcept;
    // Single, double and date as stored; currency unscaled.
    double floatValue() const noexcept;
    // The bytes of a varString or varByteArray value; empty for other kinds.
    std::string_view stringValue() const noexcept;
    // The characters of a varOleStr value; empty for other kinds.
    std::u16string_view wideValue() const noexcept;

    // The general conversions. Every text this unit writes converts back to
    // the value it was written from, whatever the locale; a value that does
    // not convert raises xml::Exception.
    std::string toText() const;
    std::int32_t toInt32() const;
    std::int64_t toInt64() const;
    bool toBool() const;
    double toDouble() const;

    // The loose comparison: numbers by value, strings byte for byte, a string
    // and a number by converting the string; a conversion that fails raises.
    bool looselyEquals(const Variant& other) const;

private:
    struct SharedBlock;
    struct Copy {};
    Variant(const Variant& other, Copy) noexcept;
    static Variant integer(VariantKind kind, std::int64_t value) noexcept;
    // A string kept outside the 16 bytes, shared between copies.
    bool isShared() const noexcept { return m_bytes[2] == 0xFF && holdsBytes(kind()); }
    static bool holdsBytes(VariantKind k) noexcept {
        return k == varString || k == varByteArray || k == varOleStr;
    }
    void releaseShared() noexcept;
    SharedBlock* block() const noexcept;
    // Strings of up to 13 bytes stand in place (bytes 3 to 15, the length in
    // byte 2); longer ones go to a shared block.
    void setBytes(VariantKind kind, const void* data, std::size_t size) {
        if (kind != varOleStr && size <= 13) {
            m_bytes[0] = static_cast<unsigned char>(kind & 0xFF);
            m_bytes[1] = static_cast<unsigned char>(kind >> 8);
            m_bytes[2] = static_cast<unsigned char>(size);
            copyShort(m_bytes + 3, data, size);
        } else {
            setShared(kind, data, size);
        }
    }
    void setShared(VariantKind kind, const void* data, std::size_t size);
    void setKind(VariantKind kind) noexcept;
    template <class T> T payload() const noexcept;
    template <class T> void setPayload(VariantKind kind, T value) noexcept;

    alignas(8) unsigned char m_bytes[16];
};

// The text of a value as XML holds it: decimal integers, floats with ".",
// booleans as "0" and "1", byte arrays in Base64, null as "{{null}}".
std::string ValueToXmlText(const Variant& value);

// A float as XML text: the shortest text that reads back to the same number.
std::string FloatToXmlText(double value);

// A float from XML text, which may use "," or "." as its decimal separator.
double XmlTextToFloat(std::string_view text);

} // namespace kestrel::xml
