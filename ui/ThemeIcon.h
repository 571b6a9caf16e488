#pragma once

#include <QIcon>
#include <QStyle>

namespace kestrel {

// The desktop theme's icon of that name, or Qt's own picture where the theme has none.
QIcon themeIcon(const char* name, QStyle::StandardPixmap fallback);

} // namespace kestrel
