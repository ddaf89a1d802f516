// vrln-update: the picture updater of Vorlena. It takes no arguments: every setting
// is a constant of the main window; the server's host and port are fixed when the
// program is built.
#include <QApplication>

#include "app/main_form.h"
#include "app/qt_dialogs.h"
#include "ftp/partial_files.h"
#include "app/updater_program.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    vrln::InstallPartialFileCleanup();
    vrln::InstallQtServices();
    vrln::TUpdaterProgram program(vrln::TServerAddress{VRLN_FTP_HOST, VRLN_FTP_PORT});
    return program.Exec();
}
