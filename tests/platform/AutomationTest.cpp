/*
 * Tests the automation layer. OleVariant's typed reads and their mismatch errors are checked, then
 * OleArray's indexing from 1 and DispatchMembers' case-blind dispatch of property gets, puts and
 * method calls. The last tests cover CreateOleObject's lookup of servers by ProgID. Gadget's
 * members store what they get in its public fields, so a test can call it through getProperty,
 * putProperty or callMethod and then read the fields. The CreateOleObject tests rely on
 * AutomationServerOverride putting a server, or none, in place for its scope and bringing the
 * earlier one back after.
 */
#include "platform/Automation.h"
#include "platform/DispatchMembers.h"

#include <gtest/gtest.h>

namespace kestrel::platform {
namespace {

TEST(OleVariant, TypedReadsGiveTheValueOfTheirKind) {
    // A default OleVariant is Empty, the kind the mismatch messages below call "Empty".
    EXPECT_TRUE(OleVariant().isEmpty());
    EXPECT_EQ(OleVariant(true).asBoolean(), true);
    EXPECT_EQ(OleVariant(std::int16_t{-4167}).asSmallInt(), -4167);
    EXPECT_EQ(OleVariant(std::int32_t{100000}).asInteger(), 100000);
    // Widening a 16-bit value loses nothing, so an index may come as either.
    EXPECT_EQ(OleVariant(std::int16_t{-4167}).asInteger(), -4167);
    // The string comes back byte for byte, with no conversion of its high bytes.
    EXPECT_EQ(OleVariant("\xCF\xF0\xEE\xEA\xF1\xE8").asString(), "\xCF\xF0\xEE\xEA\xF1\xE8");
}

TEST(OleVariant, AReadOfAnotherKindSaysWhatWasWantedAndWhatWasThere) {
    struct Case {
        OleVariant value;
        // A captureless lambda converts to this function pointer, so each case names the read to
        // try.
        void (*read)(const OleVariant&);
        const char* message;
    };
    // A null DispatchRef reports Empty rather than Dispatch, so asDispatch on it fails instead of
    // returning it.
    const Case cases[] = {
        {OleVariant("yes"), [](const OleVariant& v) { v.asBoolean(); },
         "Type mismatch: expected Boolean, got String"},
        {OleVariant(std::int32_t{1}), [](const OleVariant& v) { v.asSmallInt(); },
         "Type mismatch: expected SmallInt, got Integer"},
        {OleVariant(true), [](const OleVariant& v) { v.asInteger(); },
         "Type mismatch: expected Integer, got Boolean"},
        {OleVariant(), [](const OleVariant& v) { v.asString(); },
         "Type mismatch: expected String, got Empty"},
        {OleVariant(OleArray(1, 1)), [](const OleVariant& v) { v.asDispatch(); },
         "Type mismatch: expected Dispatch, got Array"},
        {OleVariant(DispatchRef()), [](const OleVariant& v) { v.asDispatch(); },
         "Type mismatch: expected Dispatch, got Empty"},
        {OleVariant("x"), [](const OleVariant& v) { v.asArray(); },
         "Type mismatch: expected Array, got String"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            c.read(c.value);
            // Reached only when the read did not throw. An exception of another type escapes and
            // fails the test.
            ADD_FAILURE() << "no error";
        } catch (const EOleError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST(OleArray, IsIndexedFromOneInRowsAndColumns) {
    // Three rows by two columns, so the valid indices are 1..3 and 1..2.
    OleArray array(3, 2);
    array.at(1, 1) = "first";
    array.at(3, 2) = "last";
    OleVariant held(std::move(array));
    const OleArray& read = held.asArray();
    EXPECT_EQ(read.rows(), 3u);
    EXPECT_EQ(read.columns(), 2u);
    EXPECT_EQ(read.at(1, 1).asString(), "first");
    EXPECT_EQ(read.at(3, 2).asString(), "last");
    // Cells never set hold Empty variants.
    EXPECT_TRUE(read.at(2, 1).isEmpty());
    // Index 0 and one past either bound throw EOleError instead of reaching outside the cells.
    EXPECT_THROW(read.at(0, 1), EOleError);
    EXPECT_THROW(read.at(4, 1), EOleError);
    EXPECT_THROW(read.at(1, 3), EOleError);
}

// An object with one property and one method, which keeps what it is given.
class Gadget final : public DispatchMembers {
public:
    Gadget() {
        // Caption is registered twice, once for each InvokeKind, so a get and a put reach
        // different handlers.
        addMember("Caption", InvokeKind::PropertyGet, [this](const Arguments& arguments) {
            expectArgumentCount(arguments, 0);
            return OleVariant(Caption);
        });
        addMember("Caption", InvokeKind::PropertyPut, [this](const Arguments& arguments) {
            expectArgumentCount(arguments, 1);
            Caption = arguments[0].asString();
            return OleVariant();
        });
        addMember("Fill", InvokeKind::Method, [this](const Arguments& arguments) {
            expectArgumentCount(arguments, 2);
            // Reads cell (2, 3) of the first argument, so an array smaller than 2 by 3 fails with
            // the range message checked below.
            Cell = arguments[0].asArray().at(2, 3).asString();
            // The 16-bit second argument is widened to 32 bits on return, so the caller reads it
            // with asInteger.
            return OleVariant(std::int32_t{arguments[1].asSmallInt()});
        });
    }
    std::string Caption;
    std::string Cell;
};

TEST(DispatchMembers, NamesMatchWhateverTheirLetterCase) {
    Gadget gadget;
    // Written as CAPTION and read as caption and CaPtIoN, yet every form reaches the one member
    // registered as Caption.
    putProperty(gadget, "CAPTION", "\xCF\xF0\xEE\xEA\xF1\xE8");
    EXPECT_EQ(gadget.Caption, "\xCF\xF0\xEE\xEA\xF1\xE8");
    EXPECT_EQ(getProperty(gadget, "caption").asString(), "\xCF\xF0\xEE\xEA\xF1\xE8");
    EXPECT_EQ(getProperty(gadget, "CaPtIoN").asString(), "\xCF\xF0\xEE\xEA\xF1\xE8");
}

TEST(DispatchMembers, AMethodTakesATwoDimensionalArray) {
    Gadget gadget;
    OleArray cells(2, 3);
    cells.at(2, 3) = "corner";
    // "fill" in lower case finds Fill, and the array is moved into the argument list.
    EXPECT_EQ(callMethod(gadget, "fill", {std::move(cells), std::int16_t{7}}).asInteger(), 7);
    EXPECT_EQ(gadget.Cell, "corner");
}

TEST(DispatchMembers, ACallThatDoesNotFitSaysWhichMemberRefusedIt) {
    struct Case {
        const char* name;
        InvokeKind kind;
        std::vector<OleVariant> arguments;
        const char* message;
    };
    // An unknown name and a kind the member lacks are reported with the name as the call gave it,
    // so "fill" stays lower case. A failure inside a handler gets the member's name and a colon
    // before the handler's own message.
    const Case cases[] = {
        {"Frobnicate", InvokeKind::Method, {}, "Unknown name \"Frobnicate\""},
        {"Caption", InvokeKind::Method, {}, "Member \"Caption\" does not support a method call"},
        {"Fill", InvokeKind::PropertyGet, {}, "Member \"Fill\" does not support a property get"},
        {"fill", InvokeKind::PropertyPut, {"x"}, "Member \"fill\" does not support a property put"},
        {"Caption",
         InvokeKind::PropertyPut,
         {true},
         "\"Caption\": Type mismatch: expected String, got Boolean"},
        {"Fill",
         InvokeKind::Method,
         {OleArray(2, 3)},
         "\"Fill\": wrong number of arguments: 2 expected, 1 given"},
        {"Fill",
         InvokeKind::Method,
         {OleArray(1, 1), std::int16_t{1}},
         "\"Fill\": Array index (2, 3) is outside 1..1 by 1..1"},
    };
    Gadget gadget;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            // invoke is called directly, so the handler gets the arguments exactly as listed.
            gadget.invoke(c.name, c.kind, c.arguments);
            ADD_FAILURE() << "no error";
        } catch (const EOleError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST(DispatchMembers, AnIndexedPutGetsTheValueLast) {
    // Recorder implements DispatchObject itself and keeps the last call, so the test sees exactly
    // what putProperty sends.
    class Recorder final : public DispatchObject {
    public:
        OleVariant invoke(std::string_view, InvokeKind kind,
                          const std::vector<OleVariant>& arguments) override {
            Kind = kind;
            Arguments = arguments;
            return {};
        }
        InvokeKind Kind = InvokeKind::Method;
        std::vector<OleVariant> Arguments;
    } recorder;
    // With index {3}, the call sends the index first and the value last, giving the arguments {3,
    // "value"}.
    putProperty(recorder, "Item", "value", {std::int32_t{3}});
    EXPECT_EQ(recorder.Kind, InvokeKind::PropertyPut);
    ASSERT_EQ(recorder.Arguments.size(), 2u);
    EXPECT_EQ(recorder.Arguments[0].asInteger(), 3);
    EXPECT_EQ(recorder.Arguments[1].asString(), "value");
}

DispatchRef makeGadget() {
    // Each call makes a new Gadget, so every created object has its own empty Caption.
    return std::make_shared<Gadget>();
}

TEST(CreateOleObject, FindsTheServerWhateverTheLetterCaseOfItsProgId) {
    AutomationServerOverride gadgets("Kestrel.Gadget", makeGadget);
    DispatchRef object = CreateOleObject("KESTREL.gadget");
    putProperty(*object, "Caption", "made");
    EXPECT_EQ(getProperty(*object, "Caption").asString(), "made");
    // Every creation is a new object.
    EXPECT_EQ(getProperty(*CreateOleObject("Kestrel.Gadget"), "Caption").asString(), "");
}

TEST(CreateOleObject, WithoutAServerSaysWhichClassCouldNotBeCreated) {
    // The second ProgID has a server by default, as the next test shows. An override with no
    // factory hides that one too.
    for (const char* progId : {"Kestrel.Nothing", "Excel.Application"}) {
        SCOPED_TRACE(progId);
        AutomationServerOverride none(progId);
        try {
            CreateOleObject(progId);
            ADD_FAILURE() << "no error";
        } catch (const EOleError& error) {
            EXPECT_EQ(std::string(error.what()),
                      std::string("Cannot create the automation object \"") + progId +
                          "\": no server is registered for that class");
        }
    }
}

TEST(CreateOleObject, AServerPutInPlaceForAScopeLeavesTheOldOneAfter) {
    // With no override, this ProgID gives an object whose Visible is false and which has no
    // Caption member.
    EXPECT_FALSE(getProperty(*CreateOleObject("Excel.Application"), "Visible").asBoolean());
    {
        // Registered in lower case, it still replaces the server for the mixed-case name.
        AutomationServerOverride gadgets("excel.application", makeGadget);
        EXPECT_NO_THROW(getProperty(*CreateOleObject("Excel.Application"), "Caption"));
        {
            // Overrides nest. When this inner one ends, the Gadget is back, not the default
            // server.
            AutomationServerOverride none("Excel.Application");
            EXPECT_THROW(CreateOleObject("Excel.Application"), EOleError);
        }
        EXPECT_NO_THROW(getProperty(*CreateOleObject("Excel.Application"), "Caption"));
    }
    // With both scopes over, the default server answers again, and the Caption throw tells it from
    // a Gadget.
    DispatchRef restored = CreateOleObject("Excel.Application");
    EXPECT_FALSE(getProperty(*restored, "Visible").asBoolean());
    EXPECT_THROW(getProperty(*restored, "Caption"), EOleError);
}

TEST(CreateOleObject, ARegisteredServerAnswersUntilItIsReplaced) {
    // Made first, so that whatever registerAutomationServer changes is put back when the test
    // ends.
    AutomationServerOverride restoreAfter("Kestrel.Registered");
    registerAutomationServer("Kestrel.Registered", makeGadget);
    EXPECT_NO_THROW(getProperty(*CreateOleObject("Kestrel.Registered"), "Caption"));
    // Registering nullptr under the same name in another letter case removes the server.
    registerAutomationServer("KESTREL.REGISTERED", nullptr);
    EXPECT_THROW(CreateOleObject("Kestrel.Registered"), EOleError);
}

} // namespace
} // namespace kestrel::platform
