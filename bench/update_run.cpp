// One whole update of the real program, without a screen: TUpdaterProgram on Qt's
// offscreen platform, every box answered with its default button as a user pressing
// Return would. bench/update_run.sh times it against command-line tools.
//
//   bench_update_run HOST PORT PACK_INDEX      (WINEPREFIX names the installation)
//
// PACK_INDEX is the radio item: 0 = 100 archives ... 3 = 359. Prints the boxes that came
// up, one line each ("Title: text"), so a script can check that the run did its job.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/main_form.h"
#include "app/updater_program.h"
#include "platform/dialogs.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_update_run HOST PORT PACK_INDEX\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int QtArgc = 1;
    QApplication App(QtArgc, argv);

    auto Dialogs = std::make_shared<vrln::THeadlessDialogs>();
    vrln::TScopedDialogService Scope(Dialogs);
    vrln::TUpdaterProgram Program(vrln::TServerAddress{argv[1], std::atoi(argv[2])});
    vrln::TForm1& Form = Program.Form1();
    Form.SetRadioGroup1ItemIndex(std::atoi(argv[3]));
    Form.Button1Click();

    for (const vrln::TDialogQuestion& Question : Dialogs->Questions()) {
        std::string Text = Question.Text;
        for (char& c : Text)
            if (c == '\r' || c == '\n') c = ' ';
        std::printf("%s: %s\n", Question.Title.c_str(), Text.c_str());
    }
    return 0;
}
