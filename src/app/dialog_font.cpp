/*
 * Sets the application's default font and draws bold labels, overstriking the text when the family
 * offers no bold style.
 */
#include "app/dialog_font.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QPainter>
#include <QStyle>

namespace vrln {

namespace {

constexpr int kDialogPixelSize = 11;

// The family a font file installs, or an empty string when it is missing.
QString LoadFamily(const char* file) {
    const QString path = QString::fromLatin1(file);
    // A missing file gives an empty string, so UseDialogFont falls back to Liberation Sans.
    if (!QFile::exists(path)) return {};
    // addApplicationFont returns -1 on failure, whose family list is empty, which also gives an
    // empty string.
    const QStringList families = QFontDatabase::applicationFontFamilies(QFontDatabase::addApplicationFont(path));
    return families.isEmpty() ? QString() : families.front();
}

bool HasBoldFace(const QString& family) {
    for (const QString& style : QFontDatabase::styles(family))
        if (QFontDatabase::bold(family, style)) return true;
    return false;
}

}  // namespace

void UseDialogFont() {
    const QString clone = LoadFamily("/usr/share/wine/fonts/ms_sans_serif.ttf");
    QFont font(clone.isEmpty() ? QStringLiteral("Liberation Sans") : clone);
    font.setPixelSize(kDialogPixelSize);
    QApplication::setFont(font);
}

// The check reads the application font, so UseDialogFont must have run before any label is built.
TBoldLabel::TBoldLabel(QWidget* Parent) : QLabel(Parent), FOverstrike(!HasBoldFace(QApplication::font().family())) {
    QFont bold = QApplication::font();
    // One extra pixel per character leaves room for the second, shifted drawing in paintEvent.
    if (FOverstrike) bold.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    else bold.setBold(true);
    setFont(bold);
}

void TBoldLabel::paintEvent(QPaintEvent* Event) {
    if (!FOverstrike) {
        QLabel::paintEvent(Event);
        return;
    }
    QPainter painter(this);
    const int flags = static_cast<int>(alignment()) | (wordWrap() ? Qt::TextWordWrap : 0);
    // Draws the text in its place and again one pixel to the right, with the label's alignment and
    // wrapping.
    for (int shift : {0, 1})
        style()->drawItemText(&painter, contentsRect().translated(shift, 0), flags, palette(), isEnabled(), text(),
                              foregroundRole());
}

}  // namespace vrln
