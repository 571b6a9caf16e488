#pragma once

#include "grab/DateTime.h"
#include "platform/FileVersion.h"

#include <QLocale>
#include <QString>
#include <optional>

namespace kestrel {

// "major.minor.release build N", or an empty text for an executable without a version.
QString versionText(const std::optional<platform::FileVersion>& version);

// The date in the locale's short date format, its year always in four digits,
// with the time of day after it only when it is not midnight.
QString dateTimeText(TDateTime value, const QLocale& locale);

} // namespace kestrel
