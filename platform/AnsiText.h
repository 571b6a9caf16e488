#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace kestrel::platform {

// The window's edge: the program's windows-1251 strings to Qt strings and back.
QString fromAnsi(std::string_view ansi);
std::string toAnsi(const QString& text);

} // namespace kestrel::platform
