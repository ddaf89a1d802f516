// Text crossing between the program (UTF-8 std::string) and Qt (QString).
#pragma once

#include <QString>
#include <string>

namespace vrln {

inline QString ToQString(const std::string& Text) {
    return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}
inline std::string FromQString(const QString& Text) { return Text.toUtf8().toStdString(); }

// Windows separates lines with a lone carriage return in message texts; Qt wants "\n".
QString ToQtLines(const std::string& Text);

}  // namespace vrln
