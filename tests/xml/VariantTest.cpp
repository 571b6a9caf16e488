/*
 * Tests Variant, a tagged value, together with the helpers that turn values into and out of text.
 * It checks which kind each constructor and factory gives, that stored values come back exactly,
 * and that copies and moves keep their own strings at every length. It also checks how
 * ValueToXmlText writes each kind, that float text always uses a point and reads back exactly, and
 * how text converts to numbers, what errors that raises, and how loose comparison works. Last, it
 * checks that results do not change under a locale with a decimal comma, element attributes
 * included.
 */
#include "XmlTestSupport.h"

#include "xml/XmlMessages.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <limits>
#include <locale>
#include <string>
#include <utility>

namespace kestrel::xml {
namespace {

using namespace std::string_literals;

TEST(Variant, FactoriesGiveTheirKinds) {
    struct Case {
        const char* what;
        Variant value;
        VariantKind kind;
    };
    // Plain constructors pick the kind from the C++ type: int32 gives Integer, double gives
    // Double, bool gives Boolean and a char string gives String. All other kinds come only from
    // named factories.
    const Case cases[] = {
        {"default", Variant(), varEmpty},
        {"null", Variant::null(), varNull},
        {"smallint", Variant::smallint(-5), varSmallint},
        {"int32", Variant(std::int32_t{7}), varInteger},
        {"single", Variant::single(1.5f), varSingle},
        {"double", Variant(2.5), varDouble},
        {"currency", Variant::currency(25000), varCurrency},
        {"date", Variant::date(1.0), varDate},
        {"wide", Variant::wide(u"w"), varOleStr},
        {"bool", Variant(true), varBoolean},
        {"shortInt", Variant::shortInt(-1), varShortInt},
        {"byte", Variant::byte(200), varByte},
        {"word", Variant::word(60000), varWord},
        {"longWord", Variant::longWord(4000000000u), varLongWord},
        {"int64", Variant::int64(-1), varInt64},
        {"string", Variant("abc"), varString},
        {"bytes", Variant::bytes("ab"), varByteArray},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.value.kind(), c.kind);
    }
    EXPECT_TRUE(Variant().isEmpty());
    EXPECT_TRUE(Variant::null().isNull());
    // An empty string is still a String value, not Empty.
    EXPECT_FALSE(Variant("").isEmpty());
}

TEST(Variant, KeepsStoredValuesExactly) {
    EXPECT_EQ(Variant::int64(std::numeric_limits<std::int64_t>::min()).integerValue(),
              std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(Variant::longWord(4294967295u).integerValue(), 4294967295);
    EXPECT_EQ(Variant::shortInt(-128).integerValue(), -128);
    // Currency is stored as an integer scaled by 10000: integerValue gives the raw -12345, and
    // floatValue divides it to -1.2345.
    EXPECT_EQ(Variant::currency(-12345).integerValue(), -12345);
    EXPECT_DOUBLE_EQ(Variant::currency(-12345).floatValue(), -1.2345);
    EXPECT_EQ(Variant(0.1).floatValue(), 0.1);
    EXPECT_EQ(Variant::date(46000.75).floatValue(), 46000.75);
    // The std::string literals keep their embedded NUL, which must survive storage.
    EXPECT_EQ(Variant::bytes("a\0\xFF"s).stringValue(), "a\0\xFF"s);
    EXPECT_EQ(Variant("x\0y"s).stringValue(), "x\0y"s);
    EXPECT_EQ(Variant::wide(u"\u0416z").wideValue(), u"\u0416z");
    // stringValue gives text only for string kinds, so an integer gives "" here while toText gives
    // its digits.
    EXPECT_EQ(Variant(7).stringValue(), "");
}

TEST(Variant, CopiesOwnTheirStringsWhateverTheLength) {
    // Short strings live inside the value, long ones are shared: both must
    // outlive the value they were copied from.
    for (std::size_t length : {0u, 1u, 12u, 13u, 14u, 15u, 100u, 5000u}) {
        SCOPED_TRACE(length);
        std::string text(length, 'q');
        // A high last byte checks that non-ASCII bytes survive copying.
        if (length > 0)
            text.back() = '\xC0';
        Variant copy;
        Variant assigned = Variant(3);
        {
            Variant original(text);
            copy = original;
            Variant second(original);
            assigned = second;
        }
        EXPECT_EQ(copy.stringValue(), text);
        EXPECT_EQ(assigned.stringValue(), text);
        const Variant& alias = copy;
        // Self-assignment through a reference must leave the string intact.
        copy = alias;
        EXPECT_EQ(copy.stringValue(), text);
        // Dropping one holder of the text must not free it for the other, whichever storage the
        // length uses.
        assigned = Variant(1);
        EXPECT_EQ(copy.stringValue(), text);

        Variant moved(std::move(copy));
        EXPECT_EQ(moved.stringValue(), text);
        Variant target = Variant::bytes(std::string(40, 'z'));
        // Move assignment over a byte array must replace both the kind and the value.
        target = std::move(moved);
        EXPECT_EQ(target.kind(), varString);
        EXPECT_EQ(target.stringValue(), text);
    }
}

TEST(ValueToXmlText, WritesEveryKindAsXmlHoldsIt) {
    struct Case {
        const char* what;
        Variant value;
        std::string text;
    };
    // Integers are written in full decimal range, and floats in shortest form without trailing
    // zeros. Currency is divided by 10000, so 25000 gives "2.5". Booleans are written as "0" and
    // "1", and wide text is converted to the single-byte code page.
    const Case cases[] = {
        {"empty", Variant(), ""},
        {"null", Variant::null(), "{{null}}"},
        {"smallint", Variant::smallint(-32768), "-32768"},
        {"int32 min", Variant(std::numeric_limits<std::int32_t>::min()), "-2147483648"},
        {"int32", Variant(42), "42"},
        {"shortInt", Variant::shortInt(-128), "-128"},
        {"byte", Variant::byte(255), "255"},
        {"word", Variant::word(65535), "65535"},
        {"longWord", Variant::longWord(4294967295u), "4294967295"},
        {"int64 min", Variant::int64(std::numeric_limits<std::int64_t>::min()),
         "-9223372036854775808"},
        {"int64 max", Variant::int64(std::numeric_limits<std::int64_t>::max()),
         "9223372036854775807"},
        {"double", Variant(2.5), "2.5"},
        {"double half", Variant(0.5), "0.5"},
        {"double negative", Variant(-1.25), "-1.25"},
        {"double whole", Variant(100.0), "100"},
        {"double zero", Variant(0.0), "0"},
        {"double tenth", Variant(0.1), "0.1"},
        {"single", Variant::single(2.5f), "2.5"},
        {"currency", Variant::currency(25000), "2.5"},
        {"currency fraction", Variant::currency(-12345), "-1.2345"},
        {"currency whole", Variant::currency(10000), "1"},
        {"date", Variant::date(46000.75), "2025-12-09T18-00-00"},
        {"date origin", Variant::date(0.0), "1899-12-30T00-00-00"},
        {"date noon", Variant::date(36526.5), "2000-01-01T12-00-00"},
        {"wide ascii", Variant::wide(u"abc"), "abc"},
        {"wide cyrillic", Variant::wide(u"\u0410\u044F\u0401\u0451"), "\xC0\xFF\xA8\xB8"},
        {"false", Variant(false), "0"},
        {"true", Variant(true), "1"},
        {"string", Variant("\xC0\xFF <&>\""), "\xC0\xFF <&>\""},
        {"string with nul", Variant("a\0b"s), "a\0b"s},
        {"no bytes", Variant::bytes(""), ""},
        {"one byte", Variant::bytes("M"), "TQ=="},
        {"two bytes", Variant::bytes("Ma"), "TWE="},
        {"three bytes", Variant::bytes("Man"), "TWFu"},
        {"binary bytes", Variant::bytes("\0\x01\x02\xFF"s), "AAEC/w=="},
        {"long bytes", Variant::bytes(std::string(60, '\0')), std::string(80, 'A')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ValueToXmlText(c.value), c.text);
    }
}

TEST(FloatToXmlText, ReadsBackToTheSameNumber) {
    // The values include thirds, sums that are not exact, and the smallest and largest magnitudes;
    // the text must use no comma and must read back bit for bit.
    const double values[] = {2.5,           -0.125,    1.0 / 3.0,
                             123456789.125, 1e-300,    1e300,
                             -7e22,         0.1 + 0.2, std::numeric_limits<double>::max()};
    for (double value : values) {
        std::string text = FloatToXmlText(value);
        SCOPED_TRACE(text);
        EXPECT_EQ(text.find(','), std::string::npos);
        EXPECT_EQ(XmlTextToFloat(text), value);
    }
}

TEST(XmlTextToFloat, AcceptsEitherDecimalSeparator) {
    struct Case {
        const char* text;
        double value;
    };
    // Either separator is accepted, as is a whole number with none.
    const Case cases[] = {
        {"2.5", 2.5}, {"2,5", 2.5}, {"-0,125", -0.125}, {"-0.125", -0.125}, {"7", 7.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(XmlTextToFloat(c.text), c.value);
    }
}

TEST(XmlTextToFloat, RaisesOnTextThatIsNoNumber) {
    // Empty text, letters, trailing letters and a second separator all raise the message built by
    // invalidValueMessage with the float kind name.
    for (const char* text : {"", "abc", "2.5abc", "1,5,5"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(test::messageOf([&] { XmlTextToFloat(text); }),
                  invalidValueMessage(text, FloatKindName));
    }
}

TEST(Variant, ConvertsTextsThatSpellNumbers) {
    EXPECT_EQ(Variant("12").toInt32(), 12);
    EXPECT_EQ(Variant("-7").toInt32(), -7);
    EXPECT_EQ(Variant("-2147483648").toInt32(), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(Variant("9223372036854775807").toInt64(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(Variant::smallint(-3).toInt32(), -3);
    EXPECT_EQ(Variant::word(65535).toInt32(), 65535);
    EXPECT_TRUE(Variant("1").toBool());
    EXPECT_FALSE(Variant("0").toBool());
    EXPECT_TRUE(Variant(true).toBool());
    EXPECT_FALSE(Variant(false).toBool());
    EXPECT_EQ(Variant("2.5").toDouble(), 2.5);
    EXPECT_EQ(Variant(3).toDouble(), 3.0);
    EXPECT_EQ(Variant(42).toText(), "42");
    EXPECT_EQ(Variant("\xC0z").toText(), "\xC0z");
    EXPECT_EQ(Variant(2.5).toText(), "2.5");
}

TEST(Variant, RaisesOnTextsThatSpellNoNumber) {
    // Text such as "2.5" is rejected by toInt32 rather than truncated.
    for (const char* text : {"", "abc", "12abc", "2.5"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(test::messageOf([&] { Variant(text).toInt32(); }),
                  invalidValueMessage(text, IntegerKindName));
    }
    EXPECT_EQ(test::messageOf([] { Variant("abc").toBool(); }),
              invalidValueMessage("abc", BooleanKindName));
    EXPECT_EQ(test::messageOf([] { Variant("abc").toDouble(); }),
              invalidValueMessage("abc", FloatKindName));
}

TEST(Variant, WrittenTextsReadBackToTheirValues) {
    for (std::int32_t value : {0, 1, -1, 123456, std::numeric_limits<std::int32_t>::min(),
                               std::numeric_limits<std::int32_t>::max()}) {
        SCOPED_TRACE(value);
        // Each value is written with ValueToXmlText and then read back from that text, so writing
        // and reading must agree on form, for example "0" and "1" for booleans.
        EXPECT_EQ(Variant(ValueToXmlText(Variant(value))).toInt32(), value);
    }
    for (bool value : {false, true}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(Variant(ValueToXmlText(Variant(value))).toBool(), value);
    }
    for (double value : {2.5, -0.001, 1.0 / 7.0}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(XmlTextToFloat(ValueToXmlText(Variant(value))), value);
    }
}

TEST(Variant, ComparesLoosely) {
    struct Case {
        const char* what;
        Variant a;
        Variant b;
        bool equal;
    };
    // Loose comparison converts text to a number when the other side is numeric, while two strings
    // compare byte for byte and case-sensitively.
    const Case cases[] = {
        {"int and its text", Variant(2), Variant("2"), true},
        {"text and its int", Variant("2"), Variant(2), true},
        {"double and int", Variant(2.0), Variant(2), true},
        {"different ints", Variant(2), Variant(3), false},
        {"int and other text", Variant(2), Variant("3"), false},
        {"same strings", Variant("a\xC0"), Variant("a\xC0"), true},
        {"strings differ in case", Variant("a"), Variant("A"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.a.looselyEquals(c.b), c.equal);
    }
    // Text that spells no number, compared with an integer, throws rather than comparing unequal.
    EXPECT_THROW(Variant("abc").looselyEquals(Variant(2)), Exception);
}

TEST(Variant, FloatsKeepTheirPointUnderACommaLocale) {
    test::CommaLocale locale;
    // The test is skipped when no locale with a decimal comma can be activated.
    if (!locale.active())
        GTEST_SKIP() << "no locale with a comma as decimal separator is installed";

    EXPECT_EQ(FloatToXmlText(2.5), "2.5");
    EXPECT_EQ(ValueToXmlText(Variant(-0.125)), "-0.125");
    EXPECT_EQ(ValueToXmlText(Variant::currency(25000)), "2.5");
    EXPECT_EQ(Variant(2.5).toText(), "2.5");
    EXPECT_EQ(XmlTextToFloat("2.5"), 2.5);
    EXPECT_EQ(XmlTextToFloat("2,5"), 2.5);

    Ref<IXmlDocument> doc = test::newDocument();
    Ref<IXmlElement> e = doc->AppendElement("e");
    e->SetAttrFloat("f", 2.5);
    // The attribute holds "2.5" as written, and AttrFloat reads it back whether it was set with a
    // point or with a comma.
    EXPECT_EQ(e->AttrText("f", ""), "2.5");
    EXPECT_EQ(e->AttrFloat("f", 0), 2.5);
    e->SetAttrText("f", "2,5");
    EXPECT_EQ(e->AttrFloat("f", 0), 2.5);
    e->SetAttrText("f", "2.5");
    EXPECT_EQ(e->AttrFloat("f", 0), 2.5);
}

} // namespace
} // namespace kestrel::xml
