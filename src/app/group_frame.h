// A group box drawn as the original platform draws one: an etched frame whose top
// line runs through the middle of the caption, the caption 8 pixels from the left
// edge on the window's colour. Qt's styles put the caption above the frame instead.
#pragma once

#include <QGroupBox>

namespace vrln {

class TGroupFrame : public QGroupBox {
public:
    using QGroupBox::QGroupBox;

    // Height of the caption line; the frame's top line is at its middle.
    int CaptionHeight() const;

protected:
    void paintEvent(QPaintEvent* Event) override;
};

}  // namespace vrln
