// Top-level windows of the desktop, reached through X11 the way the program would
// reach them through the Windows user interface: enumerate, read title and class,
// ask to close.
//
// Choices made for this platform:
//   - Top-level windows are the window manager's client list (_NET_CLIENT_LIST, in
//     its order), or the root window's children (stacking order) when no window
//     manager publishes one.
//   - The title is _NET_WM_NAME (UTF-8), else WM_NAME; the class name is the class
//     part of WM_CLASS.
//   - WM_CLOSE is the WM_DELETE_WINDOW protocol message. X11 has no synchronous send,
//     and a window has handled the request when it is gone: the call waits until the
//     window is destroyed or unmapped, for 10 s at most, so that a window that does
//     not answer holds the caller no longer than that. A window that is not mapped
//     is asked and not waited for.
//   - Without an X display (none set, Wayland without XWayland, display refused) there
//     is no window: the enumeration calls nothing.
#pragma once

#include <cstdint>
#include <functional>

namespace vrln {

using HWND = unsigned long;  // an X11 window id
constexpr unsigned WM_CLOSE = 16;

// Calls Proc for each top-level window until it returns false; false when there was
// no display to enumerate.
bool EnumWindows(const std::function<bool(HWND Handle, intptr_t LParam)>& Proc, intptr_t LParam);
// Copies at most MaxCount - 1 bytes of the text (never half a UTF-8 character) and a
// terminating zero; returns the number of bytes copied (0 when there is none).
int GetWindowTextA(HWND Handle, char* Buffer, int MaxCount);
int GetClassNameA(HWND Handle, char* Buffer, int MaxCount);
// Only WM_CLOSE is delivered; returns 0 once the window is gone or the wait is over.
intptr_t SendMessageA(HWND Handle, unsigned Msg, uintptr_t WParam, intptr_t LParam);

}  // namespace vrln
