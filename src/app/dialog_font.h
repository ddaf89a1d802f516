// The dialog font of the original platform at 8 points (11 pixels at 96 dots per
// inch): Wine's free clone of "MS Sans Serif" when fonts-wine is installed, else
// Liberation Sans, which keeps the metrics class.
//
// Bold text stays in that face. When the system has a bold face of it (Liberation
// Sans Bold), that face is used. The clone is a bitmap face without a bold one, which
// Qt does not embolden; it is then emboldened as the original platform emboldens such
// a face: each character drawn twice, one pixel apart, and one pixel wider. Either
// way the lines keep the spacing of the other labels.
#pragma once

#include <QFont>
#include <QLabel>

namespace vrln {

// Makes the dialog font the application's default; called before any window exists.
void UseDialogFont();

// A label in bold dialog text. The application's dialog font must be in place.
class TBoldLabel : public QLabel {
public:
    explicit TBoldLabel(QWidget* Parent);

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    const bool FOverstrike;
};

}  // namespace vrln
