/*
 * Checks the About tab's texts: the version built from its four parts, and dates in a given
 * locale.
 */
#include "support/QtPrinters.h"

#include "ui/AboutTexts.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

TEST(AboutTexts, VersionReadsMajorMinorReleaseAndBuild) {
    EXPECT_EQ(versionText(platform::FileVersion::fromParts(1, 2, 3, 4)), "1.2.3 build 4");
    // The first word's high half is the major number and its low half the minor; the second word's
    // halves are the release and the build. So 0x000A gives 10 and 0xFFFF gives 65535.
    EXPECT_EQ(versionText(platform::FileVersion{0x000A'0000, 0x0000'FFFF}), "10.0.0 build 65535");
    EXPECT_EQ(versionText(std::nullopt), "");
}

TEST(AboutTexts, DatesFollowTheLocaleWithFourDigitYearsAndShowTheTimeOnlyWhenNotMidnight) {
    struct Case {
        TDateTime value;
        QLocale locale;
        QString text;
    };
    const QLocale british(QLocale::English, QLocale::UnitedKingdom);
    const QLocale german(QLocale::German, QLocale::Germany);
    const QLocale american(QLocale::English, QLocale::UnitedStates);
    // The fraction is the time of day, so .75 gives 18:00. A value of -1.25 gives six in the
    // morning of the day before day zero. The value .999999999999 rounds up to the next midnight,
    // so no time is shown.
    const Case cases[] = {
        {0, british, "30/12/1899"},           {0, german, "30.12.1899"},
        {45413, american, "5/1/2024"},        {46000.75, german, "09.12.2025 18:00"},
        {46000, british, "09/12/2025"},       {46000.75, british, "09/12/2025 18:00"},
        {-1.25, british, "29/12/1899 06:00"}, {46000.999999999999, british, "10/12/2025"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(dateTimeText(c.value, c.locale), c.text);
    }
}

} // namespace
} // namespace kestrel
