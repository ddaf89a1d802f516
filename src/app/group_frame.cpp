#include "app/group_frame.h"

#include <QPainter>
#include <qdrawutil.h>

namespace vrln {

namespace {
constexpr int kCaptionLeft = 8;
}

int TGroupFrame::CaptionHeight() const { return fontMetrics().height(); }

void TGroupFrame::paintEvent(QPaintEvent* /*Event*/) {
    QPainter painter(this);
    const int lineTop = CaptionHeight() / 2 - 1;
    qDrawShadeRect(&painter, QRect(0, lineTop, width(), height() - lineTop), palette(), true);
    const QString caption = title();
    if (caption.isEmpty()) return;
    const QRect captionRect(kCaptionLeft, 0, fontMetrics().horizontalAdvance(caption), CaptionHeight());
    painter.fillRect(captionRect, palette().window());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(captionRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption);
}

}  // namespace vrln
