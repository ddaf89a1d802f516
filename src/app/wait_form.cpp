/*
 * Builds the progress window's fixed layout and binds the label and both bar models to their
 * widgets, which the run then drives through StartPhase, ShowProgressItem and Close. StartPhase
 * clears the cancel request and the label, sets the bar ranges, titles the window and shows it.
 * Show settles the transient parent and the frame before centring and mapping the window, and
 * closeEvent refuses any close not made through Close.
 */
#include "app/wait_form.h"

#include <QCloseEvent>
#include <QWindow>

#include "app/qt_text.h"
#include "app/window_placement.h"
#include "app/x11_frames.h"

namespace vrln {

namespace {

void PlaceBar(QProgressBar& bar, int top) {
    bar.setGeometry(32, top, 249, 16);
    bar.setTextVisible(false);
}

void DesignBar(TProgressBar& bar) {
    // Design-time range 0..40; SetProgressRanges replaces the maxima at the start of each phase.
    bar.SetRange(0, 40);
    bar.SetStep(1);
}

}  // namespace

TWait1::TWait1(QWidget* Parent)
    : QWidget(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
    setObjectName("Wait1");
    setWindowTitle("In code");
    setFixedSize(313, 147);

    FBevel1.setGeometry(8, 8, 297, 89);
    FBevel1.setFrameStyle(QFrame::Box | QFrame::Sunken);
    FLabel1.move(32, 24);
    PlaceBar(FProgressBar1, 40);
    PlaceBar(FProgressBar2, 64);

    FCancelBtn.setText(QStringLiteral("Annuler"));
    FCancelBtn.setGeometry(119, 112, 75, 25);
    FCancelBtn.setAutoDefault(true);
    connect(&FCancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(&FCancelBtn); });

    Label1.SetCaption("caption");
    DesignBar(ProgressBar1);
    DesignBar(ProgressBar2);
    FLabelView = BindView(Label1, FLabel1, true);
    FBar1View = BindView(ProgressBar1, FProgressBar1);
    FBar2View = BindView(ProgressBar2, FProgressBar2);
}

TWait1::~TWait1() = default;

void TWait1::CancelBtnClick(QObject* /*Sender*/) { CancelRequested = true; }

void TWait1::ResetProgress(bool CancelEnabled) {
    Label1.SetCaption("");
    CancelRequested = false;
    FCancelBtn.setEnabled(CancelEnabled);
}

void TWait1::SetProgressRanges(int32_t Count, int32_t Start) {
    ProgressBar1.SetMax(Count);
    ProgressBar2.SetMin(Start);
    // The position follows the new minimum, so the download phase starts the bar at 0 and the
    // installation phase at 1.
    ProgressBar2.SetPosition(Start);
    ProgressBar2.SetMax(100);
}

void TWait1::ShowProgressItem(const std::string& Name) {
    Label1.SetCaption(Name);
    repaint();
}

void TWait1::StartPhase(const std::string& Caption, int32_t Count, int32_t Start, bool CancelEnabled) {
    ResetProgress(CancelEnabled);
    ProgressBar1.SetPosition(0);
    SetProgressRanges(Count, Start);
    SetCaption(Caption);
    Show();
}

void TWait1::SetCaption(const std::string& Caption) { setWindowTitle(ToQString(Caption)); }

void TWait1::Show() {
    // The frame is settled before it is measured and before the window is mapped.
    if (FOwner) {
        // Both native windows must exist before windowHandle() gives a window that can be linked
        // as transient parent.
        FOwner->winId();
        winId();
        windowHandle()->setTransientParent(FOwner->windowHandle());
    }
    AskForFixedDialogFrame(*this);
    FReachable.BeforeShowing();
    CentreOnScreen(*this);
    show();
    raise();
}

void TWait1::Close() {
    FClosingByProgram = true;
    // The flag lets closeEvent accept this one close; it is cleared right after, so close requests
    // from the user stay ignored.
    close();
    FClosingByProgram = false;
}

void TWait1::closeEvent(QCloseEvent* Event) {
    if (FClosingByProgram) Event->accept();
    else Event->ignore();
}

}  // namespace vrln
