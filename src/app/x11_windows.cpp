#include "app/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <memory>
#include <string>
#include <vector>

namespace vrln {

namespace {

// How long a window is given to close before the update goes on without it.
constexpr std::chrono::seconds kCloseWait{10};

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};

// Other programs' windows may vanish between the listing and the reading of their
// properties; Xlib's default handler would end this program for that.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

// One connection, opened on first use and kept while DISPLAY names the same display
// (a program that changes DISPLAY, as tests do, gets a connection to the new one).
// A display that cannot be opened stays unopened until DISPLAY changes.
Display* TheDisplay() {
    static std::unique_ptr<Display, DisplayCloser> display;
    static std::optional<std::string> openedFor;
    const char* name = std::getenv("DISPLAY");
    const std::string wanted = name ? name : "";
    if (openedFor != wanted) {
        XSetErrorHandler(IgnoreError);
        display.reset(wanted.empty() ? nullptr : XOpenDisplay(wanted.c_str()));
        openedFor = wanted;
    }
    return display.get();
}

struct XFreeDeleter {
    void operator()(void* p) const {
        if (p) XFree(p);
    }
};

// A property's raw items, or nothing.
std::vector<unsigned char> Property(Display* d, HWND window, Atom name, Atom type, int& format, unsigned long& items) {
    Atom actualType = None;
    unsigned long after = 0;
    unsigned char* raw = nullptr;
    items = 0;
    if (XGetWindowProperty(d, window, name, 0, 1 << 16, False, type, &actualType, &format, &items, &after, &raw) !=
        Success)
        return {};
    std::unique_ptr<unsigned char, XFreeDeleter> owned(raw);
    if (!raw || actualType == None) return {};
    const size_t bytes = items * (format == 32 ? sizeof(long) : static_cast<size_t>(format / 8));
    return {raw, raw + bytes};
}

std::string TitleOf(Display* d, HWND window) {
    int format = 0;
    unsigned long items = 0;
    std::vector<unsigned char> name =
        Property(d, window, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), format, items);
    if (name.empty()) name = Property(d, window, XA_WM_NAME, AnyPropertyType, format, items);
    return {name.begin(), name.end()};
}

std::string ClassOf(Display* d, HWND window) {
    XClassHint hint{};
    if (!XGetClassHint(d, window, &hint)) return {};
    std::string result = hint.res_class ? hint.res_class : "";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return result;
}

std::vector<HWND> TopLevelWindows(Display* d) {
    const Window root = DefaultRootWindow(d);
    int format = 0;
    unsigned long items = 0;
    std::vector<unsigned char> list =
        Property(d, root, XInternAtom(d, "_NET_CLIENT_LIST", True), XA_WINDOW, format, items);
    if (format == 32 && items > 0) {
        std::vector<HWND> windows(items);
        std::memcpy(windows.data(), list.data(), items * sizeof(long));
        return windows;
    }
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, root, &rootReturn, &parent, &children, &count)) return {};
    std::unique_ptr<Window, XFreeDeleter> owned(children);
    return {children, children + count};
}

int CopyText(const std::string& text, char* buffer, int maxCount) {
    if (!buffer || maxCount <= 0) return 0;
    size_t length = std::min(text.size(), static_cast<size_t>(maxCount - 1));
    // Back off to the start of a UTF-8 character when the cut falls inside one.
    if (length < text.size())
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return static_cast<int>(length);
}

// Waits until the window is destroyed or unmapped, at most kCloseWait; true when it
// was destroyed. Events of other windows are dropped: this connection watches no other.
bool WaitUntilGone(Display* d, HWND window) {
    const auto deadline = std::chrono::steady_clock::now() + kCloseWait;
    for (;;) {
        while (XPending(d) > 0) {
            XEvent event{};
            XNextEvent(d, &event);
            if (event.xany.window != window) continue;
            if (event.type == DestroyNotify) return true;
            if (event.type == UnmapNotify) return false;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd connection{ConnectionNumber(d), POLLIN, 0};
        poll(&connection, 1, static_cast<int>(left.count()));
    }
}

}  // namespace

bool EnumWindows(const std::function<bool(HWND Handle, intptr_t LParam)>& Proc, intptr_t LParam) {
    Display* d = TheDisplay();
    if (!d) return false;
    for (HWND w : TopLevelWindows(d))
        if (!Proc(w, LParam)) break;
    return true;
}

int GetWindowTextA(HWND Handle, char* Buffer, int MaxCount) {
    Display* d = TheDisplay();
    return CopyText(d ? TitleOf(d, Handle) : std::string(), Buffer, MaxCount);
}

int GetClassNameA(HWND Handle, char* Buffer, int MaxCount) {
    Display* d = TheDisplay();
    return CopyText(d ? ClassOf(d, Handle) : std::string(), Buffer, MaxCount);
}

intptr_t SendMessageA(HWND Handle, unsigned Msg, uintptr_t /*WParam*/, intptr_t /*LParam*/) {
    Display* d = TheDisplay();
    if (!d || Msg != WM_CLOSE) return 0;
    // Events left from an earlier call may name a window id the server has reused.
    XSync(d, True);
    // Watch the window before asking, so that an answer given at once is not missed.
    XSelectInput(d, Handle, StructureNotifyMask);
    XWindowAttributes attributes{};
    const bool shown = XGetWindowAttributes(d, Handle, &attributes) && attributes.map_state != IsUnmapped;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = Handle;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, Handle, False, NoEventMask, &event);
    XFlush(d);
    if (!shown || !WaitUntilGone(d, Handle)) XSelectInput(d, Handle, NoEventMask);
    XSync(d, True);
    return 0;
}

}  // namespace vrln
