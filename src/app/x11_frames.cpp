#include "app/x11_frames.h"

#include <QWidget>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <thread>

#include "app/x11_connection.h"

namespace vrln {

namespace {

// The Motif hints' fields and bits, as window managers read them.
constexpr long kHintsFunctions = 1L << 0;
constexpr long kHintsDecorations = 1L << 1;
constexpr long kFunctionMove = 1L << 2;
constexpr long kDecorationBorder = 1L << 1;
constexpr long kDecorationTitle = 1L << 3;

// A window manager answers a frame request within milliseconds; one that has not
// after this long is taken not to answer.
constexpr std::chrono::seconds kFrameAnswerWait{1};
constexpr std::chrono::milliseconds kFrameAnswerPoll{5};

}  // namespace

void AskForFixedDialogFrame(QWidget& Window) {
    Display* d = QtDisplay();
    if (!d) return;
    const auto window = static_cast<::Window>(Window.winId());
    const long hints[5] = {kHintsFunctions | kHintsDecorations, kFunctionMove, kDecorationBorder | kDecorationTitle, 0,
                           0};
    const Atom motif = XInternAtom(d, "_MOTIF_WM_HINTS", False);
    XChangeProperty(d, window, motif, motif, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(hints), 5);
    XFlush(d);
}

QMargins FrameExtentsBeforeMapping(QWidget& Window) {
    Display* d = QtDisplay();
    if (!d) return {};
    const Atom request = XInternAtom(d, "_NET_REQUEST_FRAME_EXTENTS", False);
    if (!WindowManagerSupports(d, request)) return {};
    const auto window = static_cast<::Window>(Window.winId());
    const Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
    // A value left from an earlier showing may not fit the hints of this one.
    XDeleteProperty(d, window, extents);
    AskWindowManager(d, window, request, {});
    XFlush(d);
    const auto deadline = std::chrono::steady_clock::now() + kFrameAnswerWait;
    do {
        const std::vector<long> sides = LongProperty(d, window, extents, XA_CARDINAL);
        if (sides.size() == 4) {
            return {static_cast<int>(sides[0]), static_cast<int>(sides[2]), static_cast<int>(sides[1]),
                    static_cast<int>(sides[3])};
        }
        std::this_thread::sleep_for(kFrameAnswerPoll);
    } while (std::chrono::steady_clock::now() < deadline);
    return {};
}

}  // namespace vrln
