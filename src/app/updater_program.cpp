#include "app/updater_program.h"

#include <QApplication>
#include <QIcon>

#include "app/dialog_font.h"
#include "app/main_form.h"
#include "app/wait_form.h"
#include "app/window_placement.h"
#include "platform/application.h"

// Resources of a static library are registered by name, outside any namespace.
static void RegisterResources() { Q_INIT_RESOURCE(vrln); }

namespace vrln {

TUpdaterProgram::TUpdaterProgram(const TServerAddress& Server) {
    RegisterResources();
    UseDialogFont();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/vrln-update.png")));
    Application().SetTitle("Mise à jour Halvenor 2001");
    FForm1 = std::make_unique<TForm1>(Server);
    FWait1 = std::make_unique<TWait1>();
    // Only the main window ends the program when closed.
    FWait1->setAttribute(Qt::WA_QuitOnClose, false);
    FWait1->SetOwnerWindow(*FForm1);
    FForm1->AttachProgressWindow(*FWait1);
}

TUpdaterProgram::~TUpdaterProgram() = default;

int TUpdaterProgram::Exec() {
    CentreOnScreen(*FForm1);
    FForm1->show();
    FForm1->activateWindow();
    FForm1->Button1().setFocus();
    return QApplication::exec();
}

}  // namespace vrln
