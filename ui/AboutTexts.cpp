#include "AboutTexts.h"

#include <QDateTime>
#include <cmath>

namespace kestrel {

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
    QString text = locale.toString(date, QLocale::ShortFormat);
    if (milliseconds == 0)
        return text;
    return text + QLatin1Char(' ') +
           locale.toString(QTime::fromMSecsSinceStartOfDay(static_cast<int>(milliseconds)),
                           QLocale::ShortFormat);
}

} // namespace kestrel
