#include "app/x11_frames.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QWidget>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <memory>
#include <thread>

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

struct XFreeDeleter {
    void operator()(void* p) const {
        if (p) XFree(p);
    }
};

// Qt's own connection, so that what is written here reaches the server in order with
// Qt's requests for the same window; none off X11.
Display* QtDisplay() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

// The 32-bit items of a property, or nothing.
std::unique_ptr<unsigned char, XFreeDeleter> LongProperty(Display* d, ::Window window, Atom name, Atom type,
                                                          unsigned long& items) {
    Atom actualType = None;
    int format = 0;
    unsigned long after = 0;
    unsigned char* raw = nullptr;
    items = 0;
    if (XGetWindowProperty(d, window, name, 0, 4096, False, type, &actualType, &format, &items, &after, &raw) !=
        Success)
        return nullptr;
    std::unique_ptr<unsigned char, XFreeDeleter> owned(raw);
    if (actualType != type || format != 32) {
        items = 0;
        return nullptr;
    }
    return owned;
}

bool WindowManagerSupports(Display* d, Atom feature) {
    unsigned long items = 0;
    auto supported = LongProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_SUPPORTED", False), XA_ATOM, items);
    const auto* atoms = reinterpret_cast<const long*>(supported.get());
    for (unsigned long i = 0; i < items; ++i)
        if (static_cast<Atom>(atoms[i]) == feature) return true;
    return false;
}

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
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = request;
    event.xclient.format = 32;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(d);
    const auto deadline = std::chrono::steady_clock::now() + kFrameAnswerWait;
    do {
        unsigned long items = 0;
        auto answer = LongProperty(d, window, extents, XA_CARDINAL, items);
        if (items == 4) {
            const auto* sides = reinterpret_cast<const long*>(answer.get());
            return {static_cast<int>(sides[0]), static_cast<int>(sides[2]), static_cast<int>(sides[1]),
                    static_cast<int>(sides[3])};
        }
        std::this_thread::sleep_for(kFrameAnswerPoll);
    } while (std::chrono::steady_clock::now() < deadline);
    return {};
}

}  // namespace vrln
