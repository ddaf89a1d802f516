// Closing a running window of the served product before the update: a snapshot of
// the desktop's top-level windows (at most 1001, titles and class names cut to 250
// bytes), then WM_CLOSE to the first whose lower-cased title and class name contain
// the given fragments. The snapshot stays in the tables until the next call.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "app/x11_windows.h"

namespace vrln {

constexpr int WindowTableSize = 1001;

extern std::array<HWND, WindowTableSize> WindowHandles;
extern std::array<std::string, WindowTableSize> WindowTitles;
extern std::array<std::string, WindowTableSize> WindowClasses;
// Index of the last entry stored; -1 when none.
extern int32_t LastWindowIndex;

// The enumeration callback: stores one window; false ("stop") once the tables are full.
bool CollectWindow(HWND Handle, intptr_t LParam);

// Fragments are searched byte for byte in the lower-cased texts; an empty fragment
// matches nothing.
void CloseWindowByName(const std::string& TitleFragment, const std::string& ClassFragment);

}  // namespace vrln
