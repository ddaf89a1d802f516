// TWait1: the stay-on-top progress window the update run shows while it downloads and
// while it installs. It shows the current archive's name, an overall bar (one step
// per archive) and a per-file bar, and offers "Annuler", which only records the
// request: the run looks at CancelRequested before each download.
//
// The bars and the label are models (platform/controls.h), driven by the run on the
// user-interface thread (ProgressBar2 from the bytes of the downloads under way); the
// widgets are bound views. The window asks the
// window manager for a fixed dialog frame with a title and nothing else (no system
// menu, no close, minimise or maximise box), above every other window and transient
// for the main window (x11_frames.h). What a window manager offers anyway is refused:
// a close request (Alt+F4, a menu) is ignored, and whatever would hide the window or
// its "Annuler" while it is shown (minimised, shaded, below, fullscreen, undecorated,
// on another desktop) is undone at once (x11_window_states.h). The run hides it with
// Close().
#pragma once

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include "app/control_views.h"
#include "app/x11_window_states.h"
#include "platform/controls.h"

namespace vrln {

class TWait1 : public QWidget {
public:
    explicit TWait1(QWidget* Parent = nullptr);
    ~TWait1() override;

    // Models of the controls (Bevel1 is decoration only).
    TLabel Label1;
    TProgressBar ProgressBar1;
    TProgressBar ProgressBar2;
    QPushButton& CancelBtn() { return FCancelBtn; }

    bool CancelRequested = false;

    void CancelBtnClick(QObject* Sender);
    // Clears the label and the cancel request; enables or disables "Annuler".
    void ResetProgress(bool CancelEnabled);
    // Overall maximum := Count; per-file minimum and position := Start, maximum 100.
    void SetProgressRanges(int32_t Count, int32_t Start);
    // Shows Name and repaints the window at once, without waiting for the event loop.
    void ShowProgressItem(const std::string& Name);

    // A phase of the run (downloads, installation): ResetProgress, the overall bar
    // back to 0, SetProgressRanges, the caption, and the window shown.
    void StartPhase(const std::string& Caption, int32_t Count, int32_t Start, bool CancelEnabled);

    // The window it stays with (the main window); set once, before the first showing.
    void SetOwnerWindow(QWidget& Owner) { FOwner = &Owner; }

    void SetCaption(const std::string& Caption);
    // Shown without being modal, centred on the screen.
    void Show();
    // Hides the window (the user cannot).
    void Close();

protected:
    void closeEvent(QCloseEvent* Event) override;

private:
    // Child widgets are members: the window owns them without heap juggling.
    QFrame FBevel1{this};
    QLabel FLabel1{this};
    QProgressBar FProgressBar1{this};
    QProgressBar FProgressBar2{this};
    QPushButton FCancelBtn{this};
    QWidget* FOwner = nullptr;
    bool FClosingByProgram = false;
    TReachableWindow FReachable{*this};
    // Declared last: unbound before the widgets above go.
    TControlBinding FLabelView, FBar1View, FBar2View;
};

}  // namespace vrln
