// One whole update of the real program, without a screen: TUpdaterProgram on Qt's
// offscreen platform, every box answered with its default button as a user pressing
// Return would. bench/update_run.sh times it against command-line tools.
//
//   bench_update_run HOST PORT PACK_INDEX [SESSIONS]     (WINEPREFIX names the installation)
//
// PACK_INDEX is the radio item: 0 = 100 archives ... 3 = 359. SESSIONS sets the number of
// FTP sessions that download at once (the main window's DownloadSessions; without it, the
// window's own setting). Prints "sessions: N" (the number in force), then the boxes that
// came up, one line each ("Title: text"), so a script can check that the run did its job.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/main_form.h"
#include "app/updater_program.h"
#include "platform/dialogs.h"

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: bench_update_run HOST PORT PACK_INDEX [SESSIONS]\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);

    auto dialogs = std::make_shared<vrln::THeadlessDialogs>();
    vrln::TScopedDialogService scope(dialogs);
    vrln::TUpdaterProgram program(vrln::TServerAddress{argv[1], std::atoi(argv[2])});
    vrln::TForm1& form = program.Form1();
    form.SetRadioGroup1ItemIndex(std::atoi(argv[3]));
    if (argc == 5) form.DownloadSessions = std::atoi(argv[4]);
    std::printf("sessions: %d\n", static_cast<int>(form.DownloadSessions));
    form.Button1Click();

    for (const vrln::TDialogQuestion& question : dialogs->Questions()) {
        std::string text = question.Text;
        for (char& c : text)
            if (c == '\r' || c == '\n') c = ' ';
        std::printf("%s: %s\n", question.Title.c_str(), text.c_str());
    }
    return 0;
}
