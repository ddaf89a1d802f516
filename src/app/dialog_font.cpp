#include "app/dialog_font.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>

namespace vrln {

namespace {

constexpr int kDialogPixelSize = 11;

// The family a font file installs, or an empty string when it is missing.
QString LoadFamily(const char* file) {
    const QString path = QString::fromLatin1(file);
    if (!QFile::exists(path)) return {};
    const QStringList families = QFontDatabase::applicationFontFamilies(QFontDatabase::addApplicationFont(path));
    return families.isEmpty() ? QString() : families.front();
}

QFont SizedFont(const QString& family, bool bold) {
    QFont font(family);
    font.setPixelSize(kDialogPixelSize);
    font.setBold(bold);
    return font;
}

const QString& BoldFamily() {
    static const QString family = [] {
        const QString tahomaBold = LoadFamily("/usr/share/wine/fonts/tahomabd.ttf");
        return tahomaBold.isEmpty() ? QStringLiteral("Liberation Sans") : tahomaBold;
    }();
    return family;
}

}  // namespace

void UseDialogFont() {
    const QString clone = LoadFamily("/usr/share/wine/fonts/ms_sans_serif.ttf");
    QApplication::setFont(SizedFont(clone.isEmpty() ? QStringLiteral("Liberation Sans") : clone, false));
}

QFont BoldDialogFont() { return SizedFont(BoldFamily(), true); }

}  // namespace vrln
