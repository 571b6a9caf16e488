/*
 * Looks the icon up in the desktop theme, falling back to the current style's standard pixmap.
 */
#include "ThemeIcon.h"

#include <QApplication>

namespace kestrel {

QIcon themeIcon(const char* name, QStyle::StandardPixmap fallback) {
    return QIcon::fromTheme(QLatin1String(name), QApplication::style()->standardIcon(fallback));
}

} // namespace kestrel
