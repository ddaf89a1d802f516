// The dialog font of the original platform at 8 points (11 pixels at 96 dots per
// inch): Wine's free clone of "MS Sans Serif" when fonts-wine is installed, else
// Liberation Sans, which keeps the metrics class. The clone has no bold face and Qt
// cannot embolden it, so bold text takes Wine's Tahoma Bold, the face Windows itself
// substitutes at this size, or the bold of the fallback.
#pragma once

#include <QFont>

namespace vrln {

// Makes the dialog font the application's default; called before any window exists.
void UseDialogFont();
QFont BoldDialogFont();

}  // namespace vrln
