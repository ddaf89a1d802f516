/*
 * Closes the first listed window whose lowercased title and class contain the given fragments.
 * EnumWindows fills the shared handle, title and class tables through CollectWindow, then
 * CloseWindowByName scans them and sends WM_CLOSE to the first match. LastWindowIndex is reset
 * before each enumeration, and fragments must be lowercase to match.
 */
#include "app/window_closer.h"

#include "platform/application.h"
#include "platform/text.h"

namespace vrln {

std::array<HWND, WindowTableSize> WindowHandles{};
std::array<std::string, WindowTableSize> WindowTitles;
std::array<std::string, WindowTableSize> WindowClasses;
int32_t LastWindowIndex = -1;

namespace {
constexpr int kTextBufferSize = 251;

bool Contains(const std::string& text, const std::string& fragment) {
    // An empty fragment matches nothing, so both fragments are needed to close any window.
    return !fragment.empty() && text.find(fragment) != std::string::npos;
}
}  // namespace

bool CollectWindow(HWND Handle, intptr_t /*LParam*/) {
    ++LastWindowIndex;
    char title[kTextBufferSize];
    char className[kTextBufferSize];
    GetWindowTextA(Handle, title, kTextBufferSize);
    GetClassNameA(Handle, className, kTextBufferSize);
    WindowHandles[LastWindowIndex] = Handle;
    WindowTitles[LastWindowIndex] = title;
    WindowClasses[LastWindowIndex] = className;
    // Returning false once the last slot is filled stops the enumeration, keeping the index below
    // WindowTableSize.
    return LastWindowIndex < WindowTableSize - 1;
}

void CloseWindowByName(const std::string& TitleFragment, const std::string& ClassFragment) {
    TCursorGuard hourglass(crHourGlass);
    LastWindowIndex = -1;
    EnumWindows(CollectWindow, 0);
    for (int32_t i = 0; i <= LastWindowIndex; ++i) {
        if (Contains(AnsiLowerCase(WindowTitles[i]), TitleFragment) &&
            Contains(AnsiLowerCase(WindowClasses[i]), ClassFragment)) {
            SendMessageA(WindowHandles[i], WM_CLOSE, 0, 0);
            break;
        }
    }
}

}  // namespace vrln
