#include "updater_fixture.h"

#include <QApplication>
#include <filesystem>
#include <utime.h>

#include "app/main_form.h"
#include "app/updater_program.h"
#include "ftp/simple_ftp.h"
#include "platform/application.h"

namespace vrln {

namespace fs = std::filesystem;

void EnsureQtApplication() {
    ASSERT_NE(QApplication::instance(), nullptr) << "the test program's main makes the application";
}

std::string Describe(const TDialogQuestion& Question) { return Question.Title + ": " + Question.Text; }

void UpdaterTest::SetUp() {
    EnsureQtApplication();
    // Without this hook, Qt events raised while the run pumps messages would not be delivered
    // during the run.
    Application().SetProcessMessagesHook([] { QCoreApplication::processEvents(); });
    Headless = std::make_shared<THeadlessDialogs>();
    // Every box shown while the test runs is answered and recorded by Headless, which Run reads
    // afterwards.
    SetDialogService(Headless);
    fs::create_directories(InstallDir());
    fs::create_directories(RemoteDir());
    RegisterProduct("C:\\Program Files\\Vorlena\\Tesmir20.exe");
}

void UpdaterTest::TearDown() {
    SetDialogService(nullptr);
    Application().SetProcessMessagesHook(nullptr);
}

void UpdaterTest::RegisterProduct(const std::string& ExeWindowsPath) {
    std::string escaped;
    // Each backslash is doubled for the registry file's escaping, so C:\Program Files becomes
    // C:\\Program Files in the written value.
    for (char c : ExeWindowsPath) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    testkit::WriteFile(Prefix.Path() + "/system.reg",
                       "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n"
                       "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\App Paths\\\\Tesmir20.exe] 1700000000\n"
                       "@=\"" +
                           escaped + "\"\n");
}

void UpdaterTest::AddArchive(const std::string& Name, const std::map<std::string, std::string>& Members,
                             std::time_t Time) {
    testkit::TempDir scratch;
    std::string names;
    for (const auto& [member, content] : Members) {
        // Member names may contain folders, such as "Sub/a.txt", so the parent folder is created
        // before the file is written.
        fs::create_directories(fs::path(scratch / member).parent_path());
        testkit::WriteFile(scratch / member, content);
        names += " '" + member + "'";
    }
    const std::string archive = RemoteDir() + "/" + Name;
    // zip adds to an archive that already exists, so the old file is removed to make the archive
    // hold exactly Members.
    fs::remove(archive);
    // Each member name is single-quoted so that names with spaces reach zip as one argument; -X
    // leaves out extra file attributes.
    const std::string command = "cd '" + scratch.Path() + "' && zip -q -X '" + archive + "'" + names;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // zip dates the archive at the moment it writes it, so the time is set afterwards.
    SetArchiveTime(Name, Time);
}

void UpdaterTest::AddArchiveBytes(const std::string& Name, const std::string& Bytes, std::time_t Time) {
    testkit::WriteFile(RemoteDir() + "/" + Name, Bytes);
    SetArchiveTime(Name, Time);
}

void UpdaterTest::SetArchiveTime(const std::string& Name, std::time_t Time) {
    // Access and modification times are both set to Time.
    const utimbuf times{Time, Time};
    ASSERT_EQ(utime((RemoteDir() + "/" + Name).c_str(), &times), 0);
}

void UpdaterTest::StartServer(const testkit::PyFtpdOptions& Options) {
    // pyftpdlib's single-threaded server loses data connections it has to open itself
    // (active mode, the updater's) when several sessions ask at once; a thread per
    // session serves them as other servers do.
    testkit::PyFtpdOptions threaded = Options;
    threaded.Threaded = true;
    Server = std::make_unique<testkit::FtpServer>(Root.Path(), threaded);
}

int UpdaterTest::Port() const {
    if (Server) return Server->Port();
    // With no started server, the port is FixedPort, or 21 when that is unset.
    return FixedPort.value_or(21);
}

UpdateOutcome UpdaterTest::Run(int Pack, const std::function<void(TUpdaterProgram&)>& Prepare) {
    // Questions recorded before this run are skipped when the outcome is sorted below.
    const size_t asked = Headless->Questions().size();
    UpdateOutcome outcome;
    {
        TUpdaterProgram program(TServerAddress{"127.0.0.1", Port()});
        TForm1& form = program.Form1();
        form.SetRadioGroup1ItemIndex(Pack);
        form.StatusBar1().OnChange = [&](TStatusBar& bar) { outcome.Status.push_back(bar.SimpleText()); };
        if (Prepare) Prepare(program);
        form.Button1().click();  // as a user does: errors reach the default error box
    }
    // The hang-up question is matched on its exact title and text; every other new question goes
    // to Boxes in the order it was asked.
    for (size_t i = asked; i < Headless->Questions().size(); ++i) {
        const TDialogQuestion& q = Headless->Questions()[i];
        if (q.Title == "Confirmation" && q.Text == "Voulez-vous fermer la connexion à Internet ?")
            outcome.HangUpQuestion = q;
        else outcome.Boxes.push_back(q);
    }
    return outcome;
}

}  // namespace vrln
