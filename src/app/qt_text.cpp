/*
 * Converts UTF-8 message text to a QString whose line breaks are all "\n".
 */
#include "app/qt_text.h"

namespace vrln {

QString ToQtLines(const std::string& Text) {
    QString result = ToQString(Text);
    // Pairs go first, so "\r\n" yields one break rather than two.
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    result.replace(QChar('\r'), QChar('\n'));
    return result;
}

}  // namespace vrln
