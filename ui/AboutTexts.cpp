#include "AboutTexts.h"

#include <QDateTime>
#include <QRegularExpression>
#include <cmath>

namespace kestrel {
namespace {

// The format with a two-digit year ("yy") widened to four: "5/1/24" leaves the
// century to guess, and the zero date would read as 1999.
QString withFourDigitYears(QString format) {
    static const QRegularExpression twoDigitYear(QStringLiteral("(?<!y)yy(?!y)"));
    return format.replace(twoDigitYear, QStringLiteral("yyyy"));
}

} // namespace

QString versionText(const std::optional<platform::FileVersion>& version) {
    return version ? QString::fromStdString(version->text()) : QString();
}

QString dateTimeText(TDateTime value, const QLocale& locale) {
    // Before the zero day the whole part counts back while the fraction still
    // counts forward from midnight: -1.25 is 29 December 1899, 6:00.
    double days = std::trunc(value);
    auto milliseconds = static_cast<qint64>(std::round(std::fabs(value - days) * 86'400'000.0));
    if (milliseconds == 86'400'000) {
        days += value < 0 ? -1 : 1;
        milliseconds = 0;
    }
    QDate date = QDate(1899, 12, 30).addDays(static_cast<qint64>(days));
    QString text =
        locale.toString(date, withFourDigitYears(locale.dateFormat(QLocale::ShortFormat)));
    if (milliseconds == 0)
        return text;
    return text + QLatin1Char(' ') +
           locale.toString(QTime::fromMSecsSinceStartOfDay(static_cast<int>(milliseconds)),
                           QLocale::ShortFormat);
}

} // namespace kestrel
