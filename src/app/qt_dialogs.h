// The Qt back end of the platform's dialog service, and the Qt side of the other
// application services.
//
// The seam between the platform layer and Qt:
//   - main() installs TQtDialogs (InstallQtServices) before any component exists, so
//     every question asked by a component is a real window from the start.
//   - Each message question becomes a top-level, application-modal QMessageBox titled
//     exactly as the question says, with the question's French (or English) button
//     captions, its default button answering Return and its Escape answer, if any,
//     answering Escape and the close box. Boxes stay on top: the progress window does,
//     and a box must never hide behind it. A box opens centred on the screen by its
//     frame, active, with the keyboard focus on its default button.
//   - The application-wide cursor is Qt's override cursor.
//   - Application().ProcessMessages() runs QCoreApplication::processEvents(); it is
//     only ever called from the user-interface thread, never from a destructor.
#pragma once

#include "platform/dialogs.h"

namespace vrln {

class TQtDialogs : public TDialogService {
public:
    TDialogAnswer Ask(const TDialogQuestion& Question) override;
    void CursorChanged(TCursor Cursor) override;

private:
    bool FOverride = false;
};

// Installs TQtDialogs and the event-processing hook. Needs a QApplication.
void InstallQtServices();

}  // namespace vrln
