/*
 * Stores, shares and converts the 16-byte tagged values. Constructors and factories write a kind
 * and a payload into the bytes. Strings of more than 13 bytes and every wide string go to a
 * counted block from the small-object pool, which copies share and the last one frees. The to*
 * conversions read numbers directly and parse text otherwise, raising xml::Exception with the text
 * and the target kind's name when it does not convert. The XML writers emit floats as the shortest
 * text that reads back, which XmlTextToFloat parses whatever the locale.
 */
#include "Variant.h"

#include "AnsiChars.h"
#include "SmallObjects.h"
#include "XmlException.h"
#include "XmlMessages.h"

#include "net/Base64.h"
#include "platform/Blanks.h"
#include "platform/Codepage.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <new>

namespace kestrel::xml {

// Layout of the 16 bytes: the kind in bytes 0-1. A string or byte array of up
// to 13 bytes stands in bytes 3-15 with its length in byte 2; a longer one, and
// every wide string, is a shared block whose address is in bytes 8-15, byte 2
// then holding SharedMark. Numbers stand in bytes 8-15.
namespace {

// Inline lengths never exceed 13, so this value in byte 2 can only mean a shared block.
constexpr unsigned char SharedMark = 0xFF; // as isShared() reads it
constexpr std::size_t KindOffset = 0;
constexpr std::size_t LengthOffset = 2;
constexpr std::size_t InlineOffset = 3;
constexpr std::size_t PayloadOffset = 8;

// Reports the text after ansiToUtf8 together with the kind it failed to become; it never returns,
// so callers need no value after it.
[[noreturn]] void conversionError(const std::string& text, const char* kindName) {
    throw Exception(invalidValueMessage(platform::ansiToUtf8(text), kindName));
}

} // namespace

// A header placed just before the bytes: data() points past it, and the pool block holds
// sizeof(SharedBlock) plus Size bytes. References counts the Variants sharing it.
struct Variant::SharedBlock {
    std::uint32_t References;
    std::uint32_t Size;
    char* data() { return reinterpret_cast<char*>(this + 1); }
};

// Low byte first, matching how kind() reassembles bytes 0 and 1 on any machine.
void Variant::setKind(VariantKind kind) noexcept {
    m_bytes[KindOffset] = static_cast<unsigned char>(kind & 0xFF);
    m_bytes[KindOffset + 1] = static_cast<unsigned char>(kind >> 8);
}

// memcpy reads bytes 8-15 without regard to alignment or type; the kind is not checked, so callers
// switch on kind() first.
template <class T> T Variant::payload() const noexcept {
    T value;
    std::memcpy(&value, m_bytes + PayloadOffset, sizeof value);
    return value;
}

// Writes only the kind and bytes 8-15; byte 2 keeps the zero that Variant() put there.
template <class T> void Variant::setPayload(VariantKind kind, T value) noexcept {
    setKind(kind);
    std::memcpy(m_bytes + PayloadOffset, &value, sizeof value);
}

Variant::SharedBlock* Variant::block() const noexcept {
    return payload<SharedBlock*>();
}

// The Size field is 32 bits, so longer data is refused as an allocation failure before anything is
// taken. The new block starts with the one reference held by this Variant.
void Variant::setShared(VariantKind kind, const void* data, std::size_t size) {
    if (size > std::numeric_limits<std::uint32_t>::max())
        throw std::bad_alloc();
    auto* shared = static_cast<SharedBlock*>(allocateSmall(sizeof(SharedBlock) + size));
    shared->References = 1;
    shared->Size = static_cast<std::uint32_t>(size);
    if (size > 0)
        std::memcpy(shared->data(), data, size);
    // Byte 2 is marked only after setPayload, since setPayload leaves that byte alone.
    setPayload(kind, shared);
    m_bytes[LengthOffset] = SharedMark;
}

// Widened to 64 bits like every integer kind, so integerValue reads them all the same way.
Variant::Variant(std::int32_t value) noexcept : Variant() {
    setPayload<std::int64_t>(varInteger, value);
}

Variant::Variant(double value) noexcept : Variant() {
    setPayload(varDouble, value);
}

// Held as 0 or 1 in the integer payload.
Variant::Variant(bool value) noexcept : Variant() {
    setPayload<std::int64_t>(varBoolean, value);
}

// Copies all 16 bytes, then gives a shared block one more reference so that each copy releases it
// once; numbers and inline strings need nothing more.
Variant::Variant(const Variant& other, Copy) noexcept {
    std::memcpy(m_bytes, other.m_bytes, sizeof m_bytes);
    if (isShared())
        ++block()->References;
}

// Moves other into a temporary, which leaves other empty, swaps it in, and lets the temporary's
// destructor release what this held; the self check keeps x = std::move(x) from emptying x.
Variant& Variant::operator=(Variant&& other) noexcept {
    if (this != &other) {
        Variant taken(std::move(other));
        std::swap(m_bytes, taken.m_bytes);
    }
    return *this;
}

// The copy adds its reference before the swap, so assigning a Variant that shares this one's block
// never frees the block midway.
Variant& Variant::operator=(const Variant& other) noexcept {
    if (this != &other) {
        Variant copy(other);
        std::swap(m_bytes, copy.m_bytes);
    }
    return *this;
}

// Frees with the size setShared allocated, the header plus Size, because the pool chooses its size
// class from that number.
void Variant::releaseShared() noexcept {
    if (--block()->References == 0)
        freeSmall(block(), sizeof(SharedBlock) + block()->Size);
}

// Kind 1 with a zero payload, which is distinct from the empty kind 0.
Variant Variant::null() noexcept {
    Variant v;
    v.setKind(varNull);
    return v;
}

// Each narrow integer factory widens to 64 bits here: longWord(4000000000) stores 4000000000, not
// a negative number.
Variant Variant::integer(VariantKind kind, std::int64_t value) noexcept {
    Variant v;
    v.setPayload(kind, value);
    return v;
}

Variant Variant::smallint(std::int16_t value) noexcept {
    return integer(varSmallint, value);
}
Variant Variant::shortInt(std::int8_t value) noexcept {
    return integer(varShortInt, value);
}
Variant Variant::byte(std::uint8_t value) noexcept {
    return integer(varByte, value);
}
Variant Variant::word(std::uint16_t value) noexcept {
    return integer(varWord, value);
}
Variant Variant::longWord(std::uint32_t value) noexcept {
    return integer(varLongWord, value);
}
Variant Variant::int64(std::int64_t value) noexcept {
    return integer(varInt64, value);
}
Variant Variant::currency(std::int64_t value) noexcept {
    return integer(varCurrency, value);
}

// Kept as a double; the text writers cast it back to float so that the shortest text is the
// float's own.
Variant Variant::single(float value) noexcept {
    Variant v;
    v.setPayload<double>(varSingle, value);
    return v;
}

Variant Variant::date(double days) noexcept {
    Variant v;
    v.setPayload(varDate, days);
    return v;
}

// The size is in bytes, twice the character count; setBytes puts varOleStr in a shared block even
// when it is empty.
Variant Variant::wide(std::u16string_view text) {
    Variant v;
    v.setBytes(varOleStr, text.data(), text.size() * sizeof(char16_t));
    return v;
}

Variant Variant::bytes(std::string_view data) {
    Variant v;
    v.setBytes(varByteArray, data.data(), data.size());
    return v;
}

// Only integer kinds, boolean and currency have an integer payload; every other kind gives 0
// instead of reinterpreting its bytes.
std::int64_t Variant::integerValue() const noexcept {
    switch (kind()) {
    case varSmallint:
    case varInteger:
    case varBoolean:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varCurrency:
        return payload<std::int64_t>();
    default:
        return 0;
    }
}

// Currency is divided by 10000, so a stored 15000 gives 1.5; integer kinds give 0 here.
double Variant::floatValue() const noexcept {
    switch (kind()) {
    case varSingle:
    case varDouble:
    case varDate:
        return payload<double>();
    case varCurrency:
        return static_cast<double>(payload<std::int64_t>()) / 10000.0;
    default:
        return 0;
    }
}

// The view points into this Variant or its block, so it lasts only while they do.
std::string_view Variant::stringValue() const noexcept {
    VariantKind k = kind();
    if (k != varString && k != varByteArray)
        return {};
    if (isShared())
        return {block()->data(), block()->Size};
    return {reinterpret_cast<const char*>(m_bytes + InlineOffset), m_bytes[LengthOffset]};
}

// varOleStr always lives in a shared block, so there is no inline case; Size is halved to count
// characters.
std::u16string_view Variant::wideValue() const noexcept {
    if (kind() != varOleStr)
        return {};
    return {reinterpret_cast<const char16_t*>(block()->data()), block()->Size / sizeof(char16_t)};
}

namespace {

// Currency is left out because its integer is scaled; it goes through floatValue instead.
bool isIntegerKind(VariantKind kind) {
    switch (kind) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varBoolean:
        return true;
    default:
        return false;
    }
}

bool isFloatKind(VariantKind kind) {
    return kind == varSingle || kind == varDouble || kind == varDate || kind == varCurrency;
}

// Decimal with an optional sign, or hexadecimal after "$" or "0x".
bool parseInteger(std::string_view text, std::int64_t& value) {
    // Only blanks at the ends are trimmed, so a blank after the sign fails the parse. The sign
    // comes before the hex prefix, so "-$10" is -16.
    text = platform::trimBlanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (!text.empty() && text.front() == '$') {
        base = 16;
        text.remove_prefix(1);
    } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return false;
    std::uint64_t magnitude = 0;
    // An unsigned from_chars takes no sign, which is why the sign was removed above; it fails past
    // 64 bits, and the end check rejects trailing characters.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (error != std::errc() || end != text.data() + text.size())
        return false;
    // Hexadecimal spells a bit pattern, so "$FFFFFFFF" is -1 as a 32-bit value.
    if (base == 16 && magnitude <= 0xFFFF'FFFFull && magnitude > 0x7FFF'FFFFull && !negative) {
        // "$80000000" is 2147483648 and becomes -2147483648; "$100000000" exceeds 32 bits and
        // stays positive, and a leading "-" skips this step.
        value = static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude));
        return true;
    }
    // Adding negative allows exactly 2^63 for negatives, so "-9223372036854775808" parses while
    // "9223372036854775808" does not.
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + negative)
        return false;
    // Negating in unsigned arithmetic keeps the smallest int64 from overflowing.
    value =
        negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return true;
}

bool parseFloat(std::string_view text, double& value) {
    text = platform::trimBlanks(text);
    // from_chars rejects a leading "+", so it is stripped here; it handles a "-" itself.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    // The whole text must be consumed, so "1.5x" fails.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// A date as "yyyy-mm-dd hh:nn:ss", the time left out at midnight; in XML as
// "yyyy-mm-ddThh-nn-ss". Before the zero day the whole part counts back while
// the fraction still counts forward from midnight.
std::string dateText(double days, bool forXml) {
    // The negated test also sends NaN here, because every comparison with NaN is false.
    if (!(std::fabs(days) < 3e6)) // beyond the years a calendar date can name here
        return FloatToXmlText(days);
    // Truncation moves toward zero, so -1.25 gives day -1 with a fraction of 0.25, printed as
    // 1899-12-29 06:00:00.
    double whole = std::trunc(days);
    auto seconds = static_cast<std::int64_t>(std::llround(std::fabs(days - whole) * 86400.0));
    // A fraction that rounds to a full day, such as 0.9999999 (86399.99 seconds), moves one day
    // away from zero at 00:00:00.
    if (seconds >= 86400) {
        whole += days < 0 ? -1 : 1;
        seconds = 0;
    }
    // Days since 30 December 1899 to a civil date (proleptic Gregorian).
    std::int64_t z = static_cast<std::int64_t>(whole) - 25569 + 719468; // 1970-01-01 is day 25569
    // Splits into 400-year eras of 146097 days, subtracting 146096 first so negative z rounds
    // down. Day 25569 gives z 719468, era 4, doe 135080, yoe 369, doy 306, mp 10, and so day 1,
    // month 1 and year 1970.
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    std::int64_t doe = z - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    // Months are counted from March, so mp 10 and 11 are January and February, which belong to the
    // following year.
    std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    std::int64_t year = yoe + era * 400 + (month <= 2);

    char text[128];
    int hour = static_cast<int>(seconds / 3600);
    int minute = static_cast<int>(seconds / 60 % 60);
    int second = static_cast<int>(seconds % 60);
    // XML text always carries the time, with dashes between its fields; the plain form drops the
    // time only at exactly midnight.
    if (forXml) {
        std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02d-%02d-%02d",
                      static_cast<long long>(year), static_cast<long long>(month),
                      static_cast<long long>(day), hour, minute, second);
    } else if (seconds == 0) {
        std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", static_cast<long long>(year),
                      static_cast<long long>(month), static_cast<long long>(day));
    } else {
        std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02d:%02d:%02d",
                      static_cast<long long>(year), static_cast<long long>(month),
                      static_cast<long long>(day), hour, minute, second);
    }
    return text;
}

// varLongWord prints through uint32 so that it reads as unsigned; the other kinds print as signed
// 64-bit.
std::string integerText(const Variant& value) {
    if (value.kind() == varLongWord)
        return std::to_string(static_cast<std::uint32_t>(value.integerValue()));
    return std::to_string(value.integerValue());
}

} // namespace

namespace {

// The shortest text that reads back to the same number of that width.
template <class Float> std::string shortestText(Float value) {
    // Spelled as the names XmlTextToFloat looks for, so these values read back.
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value > 0 ? "INF" : "-INF";
    char text[32];
    // to_chars without a format gives the shortest text that reads back exactly; 32 characters
    // hold any double.
    auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

} // namespace

std::string FloatToXmlText(double value) {
    return shortestText(value);
}

double XmlTextToFloat(std::string_view text) {
    // The unit always writes "." and reads "," alike, whatever the locale says.
    std::string normalised(text);
    // Only the first comma becomes a point: "1,5" reads as 1.5, while "1,000.5" becomes "1.000.5"
    // and fails.
    if (std::size_t comma = normalised.find(','); comma != std::string::npos)
        normalised[comma] = '.';
    double value = 0;
    // Plain numbers are tried first; the names are then matched ignoring case on the trimmed text.
    if (parseFloat(normalised, value))
        return value;
    std::string_view trimmed = platform::trimBlanks(normalised);
    if (ansi::equalsIgnoringCase(trimmed, "NAN"))
        return std::numeric_limits<double>::quiet_NaN();
    if (ansi::equalsIgnoringCase(trimmed, "INF"))
        return std::numeric_limits<double>::infinity();
    if (ansi::equalsIgnoringCase(trimmed, "-INF"))
        return -std::numeric_limits<double>::infinity();
    // The error quotes the text as given, not the normalised copy.
    conversionError(std::string(text), FloatKindName);
}

// Differs from toText for null, for booleans ("1" and "0" rather than "True" and "False"), for
// dates (always with the time) and for byte arrays (Base64 rather than raw bytes).
std::string ValueToXmlText(const Variant& value) {
    switch (value.kind()) {
    case varNull:
        return "{{null}}";
    case varSingle:
        // A single 0.1f, held as the double 0.100000001490116..., prints as "0.1" rather than
        // "0.10000000149011612".
        return shortestText(static_cast<float>(value.floatValue()));
    case varDouble:
    case varCurrency:
        return FloatToXmlText(value.floatValue());
    case varDate:
        return dateText(value.floatValue(), true);
    case varBoolean:
        return value.integerValue() != 0 ? "1" : "0";
    case varByteArray:
        return Base64Encode(value.stringValue());
    default:
        return value.toText();
    }
}

// Empty and null both give an empty string; wide text is converted to the program's code page
// through utf16ToAnsi.
std::string Variant::toText() const {
    switch (kind()) {
    case varEmpty:
    case varNull:
        return {};
    case varString:
    case varByteArray:
        return std::string(stringValue());
    case varOleStr:
        return platform::utf16ToAnsi(wideValue());
    case varBoolean:
        return integerValue() != 0 ? "True" : "False";
    case varSingle:
        return shortestText(static_cast<float>(floatValue()));
    case varDouble:
    case varCurrency:
        return FloatToXmlText(floatValue());
    case varDate:
        return dateText(floatValue(), false);
    default:
        return integerText(*this);
    }
}

std::int64_t Variant::toInt64() const {
    VariantKind k = kind();
    if (isIntegerKind(k))
        return integerValue();
    if (k == varEmpty)
        return 0;
    if (isFloatKind(k)) {
        // Float kinds and currency are rounded by nearbyint, half to even in the default mode, so
        // currency 25000 (2.5) gives 2.
        double rounded = std::nearbyint(floatValue());
        // The bounds are -2^63 and 2^63; the negated test also rejects NaN.
        if (!(rounded >= -9.2233720368547758e18 && rounded < 9.2233720368547758e18))
            conversionError(toText(), IntegerKindName);
        return static_cast<std::int64_t>(rounded);
    }
    // Null gives an empty text and always raises; "1.5" as a string does not parse as an integer
    // and raises as well.
    std::string text = toText();
    std::int64_t value = 0;
    if (k == varNull || !parseInteger(text, value))
        conversionError(text, IntegerKindName);
    return value;
}

// "3000000000" converts to int64 and then raises here.
std::int32_t Variant::toInt32() const {
    std::int64_t value = toInt64();
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max())
        conversionError(toText(), IntegerKindName);
    return static_cast<std::int32_t>(value);
}

// Currency counts as an integer, so any nonzero scaled value is true; NaN is not equal to 0, so it
// is true.
bool Variant::toBool() const {
    VariantKind k = kind();
    if (isIntegerKind(k) || k == varCurrency)
        return integerValue() != 0;
    if (isFloatKind(k))
        return floatValue() != 0;
    if (k == varEmpty)
        return false;
    // Text is tried as "true" or "false" in any case, then as an integer, then as a float: " 0.0 "
    // is false, "2" is true and "yes" raises.
    std::string text = toText();
    std::string_view trimmed = platform::trimBlanks(text);
    if (ansi::equalsIgnoringCase(trimmed, "true"))
        return true;
    if (ansi::equalsIgnoringCase(trimmed, "false"))
        return false;
    std::int64_t integer = 0;
    // Null skips both parses and so always raises.
    if (k != varNull && parseInteger(trimmed, integer))
        return integer != 0;
    double number = 0;
    if (k != varNull && parseFloat(trimmed, number))
        return number != 0;
    conversionError(text, BooleanKindName);
}

double Variant::toDouble() const {
    VariantKind k = kind();
    if (isFloatKind(k))
        return floatValue();
    if (isIntegerKind(k))
        return static_cast<double>(integerValue());
    if (k == varEmpty)
        return 0;
    if (k == varNull)
        conversionError("", FloatKindName);
    // Text kinds go through XmlTextToFloat, so "1,5" gives 1.5 here.
    return XmlTextToFloat(toText());
}

bool Variant::looselyEquals(const Variant& other) const {
    VariantKind a = kind();
    VariantKind b = other.kind();
    // Null equals nothing, not even another null.
    if (a == varNull || b == varNull)
        return false;
    // Empty equals what the other kind starts from: "" or 0.
    if (a == varEmpty || b == varEmpty) {
        // For example, empty equals "" and the integer 0, but not the string "0".
        const Variant& filled = a == varEmpty ? other : *this;
        if (filled.isEmpty())
            return true;
        return holdsBytes(filled.kind()) ? filled.toText().empty() : filled.toDouble() == 0;
    }
    // Two text kinds compare as code-page text, so a wide string equals the varString it converts
    // to.
    bool aText = holdsBytes(a);
    bool bText = holdsBytes(b);
    if (aText && bText)
        return toText() == other.toText();
    if (isIntegerKind(a) && isIntegerKind(b))
        return integerValue() == other.integerValue();
    return toDouble() == other.toDouble();
}

} // namespace kestrel::xml
