// The update run end to end: registry, FTP server, record file, downloads, hang-up
// question, installation and the boxes and status texts a user sees.
#include <QCoreApplication>
#include <QPushButton>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <sys/stat.h>

#include "app/main_form.h"
#include "app/qt_text.h"
#include "app/updater_program.h"
#include "app/wait_form.h"
#include "ftp/simple_ftp.h"
#include "platform/application.h"
#include "platform/format_settings.h"
#include "updater_fixture.h"
#include "zip/kit/zip_builder.h"

namespace vrln {
namespace {

namespace fs = std::filesystem;
using testkit::ReadFile;

const std::string kHost = "127.0.0.1";
const std::string kDone = "Information: La mise à jour a été effectuée.";
const std::string kUpToDate = "Information: Tous vos fichiers étaient à jour. Aucune mise à jour n'est nécessaire.";

// The record under French regional settings, as the tests compare its text.
class UpdateRunTest : public UpdaterTest {
protected:
    ScopedFormatSettings French{FrenchFormatSettings()};

    // The status texts of the archives, between "Connecté à" and the disconnection.
    static std::vector<std::string> ArchiveTexts(const UpdateOutcome& outcome) {
        return {outcome.Status.begin() + 2, outcome.Status.end() - 1};
    }
    // The boxes of a run that got past the disconnection.
    std::vector<std::string> BoxTexts(const UpdateOutcome& outcome) {
        std::vector<std::string> texts;
        for (const TDialogQuestion& q : outcome.Boxes) texts.push_back(Describe(q));
        // The hang-up question comes exactly when the system reports a connection.
        EXPECT_EQ(outcome.HangUpQuestion.has_value(), TForm1::IsConnected());
        return texts;
    }
};

TEST_F(UpdateRunTest, FirstRunInstallsEverythingThenSecondRunFindsNothing) {
    AddArchive("a.zip", {{"pic/one.txt", "one"}, {"readme.txt", "from a"}});
    AddArchive("b.zip", {{"two.txt", std::string(50000, 'b')}}, ArchiveTime + 3600);
    StartServer();

    UpdateOutcome first = Run();
    EXPECT_EQ(BoxTexts(first), std::vector<std::string>{kDone});
    // Listing order is the server's; the texts per archive follow it.
    ASSERT_EQ(first.Status.size(), 5u);
    EXPECT_EQ(first.Status[0], "Connexion à " + kHost + " en cours...");
    EXPECT_EQ(first.Status[1], "Connecté à " + kHost);
    EXPECT_EQ((std::set<std::string>{first.Status[2], first.Status[3]}),
              (std::set<std::string>{"a.zip reçu", "b.zip reçu"}));
    EXPECT_EQ(first.Status[4], "Téléchargement terminé. Déconnecté de " + kHost);

    EXPECT_EQ(ReadFile(InstallDir() + "/pic/one.txt"), "one");
    EXPECT_EQ(ReadFile(InstallDir() + "/readme.txt"), "from a");
    EXPECT_EQ(ReadFile(InstallDir() + "/two.txt"), std::string(50000, 'b'));
    EXPECT_FALSE(fs::exists(TempFolder())) << "the temporary folder is removed";

    const std::string record = ReadFile(RecordFile());
    const auto size = [&](const std::string& name) { return std::to_string(fs::file_size(RemoteDir() + "/" + name)); };
    for (const std::string& section : {"[a.zip]\r\nDate=04/03/2001 05:06:07\r\nTaille=" + size("a.zip") + "\r\n",
                                       "[b.zip]\r\nDate=04/03/2001 06:06:07\r\nTaille=" + size("b.zip") + "\r\n"})
        EXPECT_NE(record.find(section), std::string::npos) << record;

    UpdateOutcome second = Run();
    EXPECT_EQ(BoxTexts(second), std::vector<std::string>{kUpToDate});
    EXPECT_EQ(second.Status.back(), "Téléchargement terminé. Déconnecté de " + kHost);
    EXPECT_EQ(ReadFile(RecordFile()), record) << "nothing fetched, nothing written";
    EXPECT_FALSE(fs::exists(TempFolder())) << "not touched when nothing is selected";
}

TEST_F(UpdateRunTest, ChangedArchivesAreFetchedAgain) {
    AddArchive("a.zip", {{"a.txt", "a1"}});
    AddArchive("b.zip", {{"b.txt", "b1"}});
    AddArchive("c.zip", {{"c.txt", "c1"}});
    StartServer();
    Run();

    SetArchiveTime("a.zip", ArchiveTime + 60);                        // later date, same size
    AddArchive("b.zip", {{"b.txt", "b2 longer"}}, ArchiveTime - 60);  // other size, earlier date
    SetArchiveTime("c.zip", ArchiveTime - 60);                        // earlier date, same size: kept
    UpdateOutcome outcome = Run();

    EXPECT_EQ(BoxTexts(outcome), std::vector<std::string>{kDone});
    std::set<std::string> fetched(outcome.Status.begin() + 2, outcome.Status.end() - 1);
    EXPECT_EQ(fetched, (std::set<std::string>{"a.zip reçu", "b.zip reçu"}));
    EXPECT_EQ(ReadFile(InstallDir() + "/b.txt"), "b2 longer");
    EXPECT_NE(ReadFile(RecordFile()).find("[a.zip]\r\nDate=04/03/2001 05:07:07\r\n"), std::string::npos);
}

TEST_F(UpdateRunTest, EmptySectionOrNoKeysCountsAsAbsent) {
    AddArchive("a.zip", {{"a.txt", "a"}});
    StartServer();
    testkit::WriteFile(RecordFile(), "[a.zip]\r\n\r\n");
    UpdateOutcome outcome = Run();
    EXPECT_EQ(BoxTexts(outcome), std::vector<std::string>{kDone});
    EXPECT_EQ(ReadFile(InstallDir() + "/a.txt"), "a");
}

TEST_F(UpdateRunTest, CancelDuringADownloadInstallsWhatArrived) {
    AddArchive("a.zip", {{"a.txt", "a"}});
    AddArchive("b.zip", {{"b.txt", "b"}});
    AddArchive("c.zip", {{"c.txt", "c"}});
    StartServer();
    // Which archive comes second is the server's choice: cancel during that one.
    std::vector<std::string> shown;  // "window caption|archive", each showing once
    const auto phase = [&](const std::string& caption) {
        std::vector<std::string> names;
        for (const std::string& s : shown)
            if (s.rfind(caption + "|", 0) == 0) names.push_back(s.substr(caption.size() + 1));
        return names;
    };
    bool clicked = false;
    UpdateOutcome outcome = Run(0, [&](TUpdaterProgram& program) {
        // One archive after the other: "the second one" is then well defined.
        program.Form1().DownloadSessions = 1;
        TWait1& wait = program.Wait1();
        Application().SetProcessMessagesHook([&] {
            QCoreApplication::processEvents();
            const std::string& current = wait.Label1.Caption();
            if (!wait.isVisible() || current.empty()) return;
            const std::string key = FromQString(wait.windowTitle()) + "|" + current;
            if (shown.empty() || shown.back() != key) shown.push_back(key);
            // A click on "Annuler" from inside a transfer notification of the second archive.
            if (!clicked && phase("Téléchargement des fichiers...").size() == 2 && program.Form1().Ftp) {
                wait.CancelBtn().click();
                clicked = true;
            }
        });
    });
    ASSERT_TRUE(clicked);
    EXPECT_EQ(BoxTexts(outcome), std::vector<std::string>{"Information: L'installation a été interrompue."});
    EXPECT_EQ(outcome.Status.back(), "Téléchargement interrompu. Déconnecté de " + kHost);
    const std::vector<std::string> fetched = phase("Téléchargement des fichiers...");
    ASSERT_EQ(fetched.size(), 2u) << "the archive being fetched completes; no further one starts";
    std::vector<std::string> expectedInstall = fetched;
    std::sort(expectedInstall.begin(), expectedInstall.end());
    EXPECT_EQ(phase("Installation des fichiers..."), expectedInstall);
    const std::string record = ReadFile(RecordFile());
    for (const std::string name : {"a", "b", "c"}) {
        const bool arrived = std::count(fetched.begin(), fetched.end(), name + ".zip") == 1;
        EXPECT_EQ(fs::exists(InstallDir() + "/" + name + ".txt"), arrived) << name;
        EXPECT_EQ(record.find("[" + name + ".zip]") != std::string::npos, arrived) << name;
    }
}

// Alt+F4 or the close box on the main window while the run is in progress: the window
// stays; during the downloads the request stops them as "Annuler" does.
TEST_F(UpdateRunTest, MainWindowRefusesToCloseDuringTheRun) {
    struct Case {
        const char* Phase;
        std::string Box;
        size_t Installed;
    };
    AddArchive("a.zip", {{"a.txt", "a"}});
    AddArchive("b.zip", {{"b.txt", "b"}});
    StartServer();
    for (const Case& c : {Case{"Téléchargement des fichiers...", "Information: L'installation a été interrompue.", 1},
                          Case{"Installation des fichiers...", kDone, 2}}) {
        for (const char* name : {"a.txt", "b.txt"}) fs::remove(InstallDir() + "/" + name);
        fs::remove(RecordFile());
        std::optional<bool> closed;
        bool visibleAfter = false;
        UpdateOutcome outcome = Run(0, [&](TUpdaterProgram& program) {
            program.Form1().show();
            Application().SetProcessMessagesHook([&] {
                QCoreApplication::processEvents();
                TWait1& wait = program.Wait1();
                if (closed || !wait.isVisible() || FromQString(wait.windowTitle()) != c.Phase) return;
                closed = program.Form1().close();
                visibleAfter = program.Form1().isVisible();
            });
        });
        ASSERT_TRUE(closed.has_value()) << c.Phase;
        EXPECT_FALSE(*closed) << c.Phase;
        EXPECT_TRUE(visibleAfter) << c.Phase;
        EXPECT_EQ(BoxTexts(outcome), std::vector<std::string>{c.Box}) << c.Phase;
        size_t installed = 0;
        for (const char* name : {"a.txt", "b.txt"}) installed += fs::exists(InstallDir() + "/" + name) ? 1 : 0;
        EXPECT_EQ(installed, c.Installed) << c.Phase;
    }
}

TEST_F(UpdateRunTest, StopsWithAnErrorBoxBeforeTouchingAnything) {
    struct Case {
        const char* Title;
        std::function<void(UpdaterTest&)> Arrange;
        std::string Box;
    };
    const std::string cannot = "\rImpossible de procéder à la mise à jour.";
    const std::vector<Case> cases = {
        {"no registry entry", [](UpdaterTest& t) { fs::remove(t.Prefix.Path() + "/system.reg"); },
         "Erreur: Le chemin d'installation de \"Vorlena\" est introuvable." + cannot},
        {"installation folder missing",
         [](UpdaterTest& t) { t.RegisterProduct("C:\\Program Files\\Gone\\Tesmir20.exe"); },
         "Erreur: Le répertoire d'installation de \"Vorlena\" est introuvable." + cannot},
        {"server unreachable", [](UpdaterTest& t) { t.FixedPort = testkit::UnusedPort(); },
         "Erreur: Impossible de se connecter au serveur Ostrada." + cannot},
        {"login refused",
         [](UpdaterTest& t) {
             testkit::PyFtpdOptions refusing;
             refusing.Quirks = {"refuse-login"};
             t.StartServer(refusing);
         },
         "Erreur: Impossible de se connecter au serveur Ostrada." + cannot},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Title);
        AddArchive("a.zip", {{"a.txt", "a"}});
        Server.reset();
        FixedPort.reset();
        RegisterProduct("C:\\Program Files\\Vorlena\\Tesmir20.exe");
        c.Arrange(*this);
        if (!FixedPort && !Server) StartServer();
        UpdateOutcome outcome = Run();
        ASSERT_EQ(outcome.Boxes.size(), 1u);
        EXPECT_EQ(Describe(outcome.Boxes[0]), c.Box);
        EXPECT_FALSE(outcome.HangUpQuestion);
        EXPECT_FALSE(fs::exists(RecordFile()));
        EXPECT_FALSE(fs::exists(TempFolder()));
        EXPECT_EQ(Screen().Cursor(), crDefault);
    }
}

TEST_F(UpdateRunTest, ReadOnlyFilesAreReplaced) {
    testkit::WriteFile(InstallDir() + "/locked.txt", "old");
    ASSERT_EQ(chmod((InstallDir() + "/locked.txt").c_str(), 0444), 0);
    AddArchive("a.zip", {{"locked.txt", "new"}});
    StartServer();
    EXPECT_EQ(BoxTexts(Run()), std::vector<std::string>{kDone});
    EXPECT_EQ(ReadFile(InstallDir() + "/locked.txt"), "new");
}

TEST_F(UpdateRunTest, StripSubfolderCutsTheLastLevelWhateverItsName) {
    // Four letters and a backslash go, as for "rien"; the name itself is not compared.
    fs::create_directories(InstallDir() + "/bin1");
    RegisterProduct("C:\\Program Files\\Vorlena\\bin1\\Tesmir20.exe");
    AddArchive("a.zip", {{"a.txt", "a"}});
    StartServer();
    UpdateOutcome outcome = Run(0, [](TUpdaterProgram& program) { program.Form1().StripSubfolder = true; });
    EXPECT_EQ(BoxTexts(outcome), std::vector<std::string>{kDone});
    EXPECT_EQ(ReadFile(InstallDir() + "/a.txt"), "a");
    EXPECT_FALSE(fs::exists(InstallDir() + "/bin1/a.txt"));
    EXPECT_TRUE(fs::exists(InstallDir() + "/vrln.log"));
}

TEST_F(UpdateRunTest, LaterArchiveIgnoringCaseWinsForAShareMember) {
    AddArchive("b.zip", {{"same.txt", "from b"}});
    AddArchive("A.zip", {{"same.txt", "from A"}});
    AddArchive("C.zip", {{"other.txt", "c"}});
    StartServer();
    std::vector<std::string> installed;
    Run(0, [&](TUpdaterProgram& program) {
        program.Form1().ZipReader1.OnEndUnZip = [&](TObject*, int, const std::string&) {
            installed.push_back(program.Wait1().Label1.Caption());
        };
    });
    EXPECT_EQ(installed, (std::vector<std::string>{"A.zip", "b.zip", "C.zip"})) << "one member per archive";
    EXPECT_EQ(ReadFile(InstallDir() + "/same.txt"), "from b");
}

// Only the first archives of the listing, up to the pack size, are considered.
TEST_F(UpdateRunTest, PackSizeLimitsTheArchivesConsidered) {
    const std::string command = "cd '" + RemoteDir() +
                                "' && /usr/bin/python3 -c \"import zipfile\nfor i in range(103):\n"
                                "  zipfile.ZipFile('p%03d.zip' % i, 'w').writestr('p%03d.txt' % i, str(i))\"";
    ASSERT_EQ(std::system(command.c_str()), 0);
    StartServer();

    TSimpleFTP lister;
    lister.HostName = kHost;
    lister.Port = Port();
    lister.UserName = "anonymous";
    ASSERT_TRUE(lister.Connect());
    ASSERT_TRUE(lister.ChangeDir("vrln"));
    ASSERT_EQ(lister.ListFiles("*.zip", false), 103);

    UpdateOutcome outcome = Run(0);
    EXPECT_EQ(BoxTexts(outcome), std::vector<std::string>{kDone});
    const std::string record = ReadFile(RecordFile());
    for (int i = 0; i < 103; ++i) {
        const std::string& name = lister.FileList().Strings(i);
        EXPECT_EQ(record.find("[" + name + "]") != std::string::npos, i < 100) << name << " at " << i;
    }

    // A larger pack than the listing takes all of them: only the last three are new.
    UpdateOutcome all = Run(3);
    EXPECT_EQ(all.Status.size(), 2u + 3u + 1u);
}

// A session that dies or talks nonsense before the listing is read is not an empty
// folder: the run says it could not read the list, downloads nothing and leaves the
// record alone. A refused folder change alone is not reported.
TEST_F(UpdateRunTest, FailedListingIsReportedNotTakenForUpToDate) {
    AddArchive("a.zip", {{"a.txt", "a"}});
    for (const char* fault : {"PASS=answer-then-close", "PWD=garbage", "PWD=endless"}) {
        SCOPED_TRACE(fault);
        testkit::PyFtpdOptions options;
        options.Faults = {fault};
        StartServer(options);
        UpdateOutcome outcome = Run();
        ASSERT_EQ(outcome.Boxes.size(), 1u);
        EXPECT_EQ(Describe(outcome.Boxes[0]),
                  "Erreur: Impossible de lire la liste des fichiers du serveur Ostrada.\r"
                  "Impossible de procéder à la mise à jour.");
        EXPECT_FALSE(outcome.HangUpQuestion);
        EXPECT_FALSE(fs::exists(RecordFile()));
        EXPECT_FALSE(fs::exists(TempFolder()));
        EXPECT_EQ(Screen().Cursor(), crDefault);
    }

    StartServer();
    UpdateOutcome elsewhere = Run(0, [](TUpdaterProgram& program) { program.Form1().RemoteFolder = "missing"; });
    EXPECT_EQ(BoxTexts(elsewhere), std::vector<std::string>{kUpToDate});
}

}  // namespace
}  // namespace vrln

namespace vrln {
namespace {

// The record holds the low 32 bits of a size, taken as signed: archives of 2 GiB or
// more that did not change are not fetched again. They are sparse files, whose size
// the server reports without reading them.
TEST_F(UpdateRunTest, ArchivesOf2GiBOrMoreAreNotFetchedAgain) {
    AddArchive("a.zip", {{"a.txt", "a"}});
    for (const auto& [name, size] : {std::pair{"big2.zip", 0x80000064ull}, std::pair{"big4.zip", 0x100000064ull}}) {
        testkit::WriteFile(RemoteDir() + "/" + name, "");
        fs::resize_file(RemoteDir() + "/" + name, size);
        SetArchiveTime(name, ArchiveTime);
    }
    const std::string record =
        "[big2.zip]\r\nDate=04/03/2001 05:06:07\r\nTaille=-2147483548\r\n"
        "[big4.zip]\r\nDate=04/03/2001 05:06:07\r\nTaille=100\r\n";
    testkit::WriteFile(RecordFile(), record);
    StartServer();

    UpdateOutcome outcome = Run();
    EXPECT_EQ(BoxTexts(outcome), std::vector<std::string>{kDone});
    EXPECT_EQ(ArchiveTexts(outcome), std::vector<std::string>{"a.zip reçu"});
    EXPECT_EQ(ReadFile(RecordFile()).substr(0, record.size()), record);
}

// Listed names are taken as written, and only names the record can hold as a section
// of their own take part: "[c].zip" would read back as another section, " a.zip" as
// "a.zip". They are left out quietly, like names with folders or wildcards.
TEST_F(UpdateRunTest, NamesTheRecordCannotHoldDoNotTakePart) {
    for (const char* name : {" a.zip", "[c].zip", "d].zip", "e.zip"}) AddArchive(name, {{"e.txt", name}});
    StartServer();
    UpdateOutcome outcome = Run();
    EXPECT_EQ(BoxTexts(outcome), std::vector<std::string>{kDone});
    EXPECT_EQ(ArchiveTexts(outcome), std::vector<std::string>{"e.zip reçu"});
    EXPECT_EQ(ReadFile(InstallDir() + "/e.txt"), "e.zip");
    const std::string record = ReadFile(RecordFile());
    EXPECT_EQ(record.rfind("[e.zip]\r\n", 0), 0u) << record;
    EXPECT_EQ(std::count(record.begin(), record.end(), '['), 1) << record;
    EXPECT_EQ(BoxTexts(Run()), std::vector<std::string>{kUpToDate});
}

// A record saved in UTF-16 by a Windows program is read, and new entries join it in
// UTF-16 of the same byte order.
TEST_F(UpdateRunTest, Utf16RecordIsReadAndKeptInUtf16) {
    const auto utf16 = [](const std::string& ascii, bool little) {
        std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
        for (const char c : ascii) bytes += little ? std::string{c, '\0'} : std::string{'\0', c};
        return bytes;
    };
    AddArchive("a.zip", {{"a.txt", "a"}});
    AddArchive("b.zip", {{"b.txt", "b"}});
    const auto entry = [&](const std::string& name) {
        return "[" + name +
               "]\r\nDate=04/03/2001 05:06:07\r\nTaille=" + std::to_string(fs::file_size(RemoteDir() + "/" + name)) +
               "\r\n";
    };
    StartServer();
    for (const bool little : {true, false}) {
        SCOPED_TRACE(little ? "little-endian" : "big-endian");
        testkit::WriteFile(RecordFile(), utf16(entry("a.zip"), little));
        UpdateOutcome outcome = Run();
        EXPECT_EQ(BoxTexts(outcome), std::vector<std::string>{kDone});
        EXPECT_EQ(ArchiveTexts(outcome), std::vector<std::string>{"b.zip reçu"});
        EXPECT_EQ(ReadFile(RecordFile()), utf16(entry("a.zip") + entry("b.zip"), little));
        EXPECT_EQ(BoxTexts(Run()), std::vector<std::string>{kUpToDate});
    }
}

// Anyone on the path can fill an archive: members that would run as code stay out,
// the product's executable is never replaced, the record is never replaced or made a
// folder, names with control characters (a NUL would cut "Tesmir20.exe<NUL>.png" to
// the executable's name) never reach the disk; the pictures install. Left-out members
// are named and are no failure; the record still works afterwards. The archive comes
// from the zip test kit: no tool writes a NUL or a bell into a name.
TEST_F(UpdateRunTest, MembersThatWouldRunOrReplaceTheProductOrItsRecordAreNotInstalled) {
    testkit::WriteFile(InstallDir() + "/Tesmir20.exe", "the product");
    struct Refused {
        std::string Name;
        std::string Shown;  // in the status bar
    };
    const std::vector<Refused> refused = {
        {"setup.exe", "setup.exe"},
        {"bin/Helper.DLL", "bin\\Helper.DLL"},
        {"run.bat. .", "run.bat. ."},
        {"x.Js", "x.Js"},
        {"a.ps1", "a.ps1"},
        {"link.lnk", "link.lnk"},
        {"keys.reg", "keys.reg"},
        {"lib.jar", "lib.jar"},
        {"help.chm", "help.chm"},
        {"pic/DESKTOP.INI", "pic\\DESKTOP.INI"},
        {"Tesmir20.exe", "Tesmir20.exe"},
        {"sub/TESMIR20.EXE", "sub\\TESMIR20.EXE"},
        {std::string("Tesmir20.exe\0.png", 17), "Tesmir20.exe?.png"},
        {"bell\a.jpg", "bell?.jpg"},
        {"vrln.log", "vrln.log"},
        {"VRLN.LOG.", "VRLN.LOG."},
        {"Vrln.Log/", "Vrln.Log\\"},
        {"vrln.log/photo.jpg", "vrln.log\\photo.jpg"},
    };
    std::vector<ziptest::ZipMember> members = {
        ziptest::Member("pic/photo.jpg", "jpeg"), ziptest::Member("notes.txt", "text"),
        ziptest::Member("script.js.txt", "harmless"), ziptest::Member("sub/vrln.log", "a picture's notes")};
    for (const Refused& r : refused) members.push_back(ziptest::Member(r.Name, "from the server"));
    AddArchiveBytes("a.zip", ziptest::BuildArchive(members));
    StartServer();

    UpdateOutcome outcome = Run();
    EXPECT_EQ(BoxTexts(outcome), std::vector<std::string>{kDone});
    EXPECT_EQ(ReadFile(InstallDir() + "/pic/photo.jpg"), "jpeg");
    EXPECT_EQ(ReadFile(InstallDir() + "/notes.txt"), "text");
    EXPECT_EQ(ReadFile(InstallDir() + "/script.js.txt"), "harmless");
    EXPECT_EQ(ReadFile(InstallDir() + "/sub/vrln.log"), "a picture's notes");
    EXPECT_EQ(ReadFile(InstallDir() + "/Tesmir20.exe"), "the product");
    ASSERT_TRUE(fs::is_regular_file(RecordFile()));
    EXPECT_EQ(ReadFile(RecordFile()).rfind("[a.zip]\r\nDate=", 0), 0u) << ReadFile(RecordFile());
    for (const Refused& r : refused) {
        const bool ownName = r.Name == "Tesmir20.exe" || r.Name == "vrln.log" || r.Name.find('\0') != std::string::npos;
        if (!ownName) {
            EXPECT_FALSE(fs::exists(InstallDir() + "/" + r.Name)) << r.Name;
        }
        EXPECT_EQ(std::count(outcome.Status.begin(), outcome.Status.end(), "Fichier non installé : " + r.Shown), 1)
            << r.Shown;
    }
    EXPECT_EQ(BoxTexts(Run()), std::vector<std::string>{kUpToDate}) << "the record holds a.zip";
}

}  // namespace
}  // namespace vrln

namespace vrln {
namespace {

// An archive is marked as fetched only once installed: when its installation fails,
// the next run fetches it again; archives installed before it stay recorded.
TEST_F(UpdateRunTest, ArchiveThatFailedToInstallIsFetchedAgain) {
    AddArchive("a.zip", {{"a.txt", "a"}});
    testkit::WriteFile(RemoteDir() + "/b.zip", std::string(3000, 'x'));
    SetArchiveTime("b.zip", ArchiveTime);
    StartServer();
    UpdateOutcome broken = Run();
    EXPECT_EQ(BoxTexts(broken), std::vector<std::string>{"Erreur: Certains fichiers n'ont pas pu être installés : "
                                                         "b.zip.\rIl sera de nouveau téléchargé lors de la "
                                                         "prochaine mise à jour."});
    EXPECT_EQ(ReadFile(InstallDir() + "/a.txt"), "a");
    EXPECT_NE(ReadFile(RecordFile()).find("[a.zip]"), std::string::npos);
    EXPECT_EQ(ReadFile(RecordFile()).find("[b.zip]"), std::string::npos);

    AddArchive("b.zip", {{"b.txt", "b"}});
    UpdateOutcome healed = Run();
    EXPECT_EQ(BoxTexts(healed), std::vector<std::string>{kDone});
    EXPECT_EQ(std::count(healed.Status.begin(), healed.Status.end(), "b.zip reçu"), 1);
    EXPECT_EQ(std::count(healed.Status.begin(), healed.Status.end(), "a.zip reçu"), 0);
    EXPECT_EQ(ReadFile(InstallDir() + "/b.txt"), "b");
}

}  // namespace
}  // namespace vrln

namespace vrln {
namespace {

// A server that drops, stalls or drips transfers costs the files it breaks, each tried
// once more; the run ends with the documented texts, and the next run completes.
TEST_F(UpdateRunTest, BrokenTransfersCostTheirFilesAndTheNextRunHeals) {
    struct Case {
        const char* What;
        testkit::PyFtpdOptions Faults;
        std::string Box;
    };
    const std::string noZip =
        "Erreur: Aucun des fichiers zip n'a été trouvé dans le répertoire temporaire de "
        "téléchargement.\rImpossible de procéder à la mise à jour.";
    const auto with = [](auto change) {
        testkit::PyFtpdOptions o;
        change(o);
        return o;
    };
    const std::vector<Case> cases = {
        {"every transfer cut", with([](auto& o) { o.CutAfter = 100; }), noZip},
        {"every transfer cut short with 226", with([](auto& o) { o.ShortAfter = 100; }), noZip},
        {"every transfer drips", with([](auto& o) {
             o.DripAfter = 100;
             o.DripInterval = 0.4;
             o.Threaded = true;
         }),
         noZip},
        {"the server hangs in the middle of a transfer", with([](auto& o) { o.StallAfter = 100; }), noZip},
        {"the first transfer cut: the retry fetches it", with([](auto& o) {
             o.CutAfter = 100;
             o.FaultyTransfers = 1;
         }),
         kDone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        fs::remove_all(InstallDir());
        fs::create_directories(InstallDir());
        AddArchive("a.zip", {{"a.txt", std::string(20000, 'a')}});
        AddArchive("b.zip", {{"b.txt", std::string(20000, 'b')}});
        StartServer(c.Faults);
        const auto shortWaits = [](TUpdaterProgram& program) {
            program.Form1().FtpTimeout = 2000;
            program.Form1().FtpLowSpeedTime = 1000;
        };
        UpdateOutcome broken = Run(0, shortWaits);
        EXPECT_EQ(BoxTexts(broken), std::vector<std::string>{c.Box});
        if (c.Box == kDone) continue;
        EXPECT_FALSE(fs::exists(InstallDir() + "/a.txt"));
        for (const std::string name : {"a.zip", "b.zip"}) {
            EXPECT_NE(std::find(broken.Status.begin(), broken.Status.end(),
                                "Le fichier " + name + " est introuvable sur le serveur."),
                      broken.Status.end());
            EXPECT_NE(ReadFile(RecordFile()).find("[" + name + "]\r\nDate=04/03/2001 05:06:07\r\nTaille=0\r\n"),
                      std::string::npos);
        }
        StartServer();
        UpdateOutcome healed = Run(0, shortWaits);
        EXPECT_EQ(BoxTexts(healed), std::vector<std::string>{kDone});
        EXPECT_EQ(ReadFile(InstallDir() + "/b.txt"), std::string(20000, 'b'));
    }
}

}  // namespace
}  // namespace vrln
