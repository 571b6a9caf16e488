/*
 * Converts between windows-1251 byte strings and Qt strings by way of UTF-8, using the code page
 * helpers in both directions.
 */
#include "AnsiText.h"

#include "Codepage.h"

namespace kestrel::platform {

QString fromAnsi(std::string_view ansi) {
    std::string utf8 = ansiToUtf8(ansi);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string toAnsi(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    return utf8ToAnsi(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

} // namespace kestrel::platform
