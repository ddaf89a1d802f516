// What an update that does not install everything tells, records and leaves: failed
// members, archives that cannot be read, a disk too small, a second run at the same
// time, and the French reasons of the run's own messages. Real server, archives made
// by Info-ZIP zip or by the zip test kit, real files and file systems.
#include <QCoreApplication>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/main_form.h"
#include "app/qt_text.h"
#include "app/run_lock.h"
#include "app/updater_program.h"
#include "app/wait_form.h"
#include "platform/application.h"
#include "platform/format_settings.h"
#include "updater_fixture.h"
#include "zip/kit/zip_builder.h"

namespace vrln {
namespace {

namespace fs = std::filesystem;
using testkit::ReadFile;
using ziptest::Member;
using ziptest::ZipMember;

const std::string kDone = "Information: La mise à jour a été effectuée.";
const std::string kAgainOne = "Il sera de nouveau téléchargé lors de la prochaine mise à jour.";
const std::string kAgainMany = "Ils seront de nouveau téléchargés lors de la prochaine mise à jour.";

class InstallFailuresTest : public UpdaterTest {
protected:
    ScopedFormatSettings French{FrenchFormatSettings()};

    static std::vector<std::string> Texts(const UpdateOutcome& outcome) {
        std::vector<std::string> texts;
        for (const TDialogQuestion& q : outcome.Boxes) texts.push_back(Describe(q));
        return texts;
    }
    static bool Shows(const UpdateOutcome& outcome, const std::string& status) {
        return std::find(outcome.Status.begin(), outcome.Status.end(), status) != outcome.Status.end();
    }
    bool Recorded(const std::string& archive) const {
        return testkit::Exists(RecordFile()) && ReadFile(RecordFile()).find("[" + archive + "]") != std::string::npos;
    }
};

// One member of a.zip fails, the other installs; a.zip stays due while b.zip is
// recorded, the run ends with the French error box, and the next run fetches a.zip
// again.
TEST_F(InstallFailuresTest, AFailedMemberLeavesItsArchiveDue) {
    struct Case {
        const char* What;
        ZipMember Failing;
        std::string Shown;  // the member as the status bar names it
        std::function<void(InstallFailuresTest&)> Arrange = {};
    };
    ZipMember badCrc = Member("pic/bad.jpg", "picture");
    badCrc.Crc = 0x12345678;
    ZipMember cutShort = Member("pic/bad.jpg", "picture");
    cutShort.UncompressedSize = 100;
    ZipMember encrypted = Member("pic/bad.jpg", "picture");
    encrypted.Password = "secret";
    const ZipMember bzip2 = ziptest::PackedMember("pic/bad.jpg", 12, 0, "BZh9 not decoded here", "picture");
    const std::string longName(300, 'n');
    const std::vector<Case> cases = {
        {"bad CRC-32", badCrc, "pic\\bad.jpg"},
        {"data shorter than declared", cutShort, "pic\\bad.jpg"},
        {"a password the update does not have", encrypted, "pic\\bad.jpg"},
        {"a method without decoder, whose English box is not shown", bzip2, "pic\\bad.jpg"},
        {"a name the file system refuses", Member(longName + ".jpg", "picture"), longName + ".jpg"},
        {"a folder where the file should go", Member("pic/bad.jpg", "picture"), "pic\\bad.jpg",
         [](InstallFailuresTest& t) { testkit::WriteFile(t.InstallDir() + "/pic/bad.jpg/inside.txt", "kept"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        fs::remove_all(InstallDir());
        fs::create_directories(InstallDir());
        if (c.Arrange) c.Arrange(*this);
        AddArchiveBytes("a.zip", ziptest::BuildArchive({Member("good.txt", "good"), c.Failing}));
        AddArchive("b.zip", {{"b.txt", "b"}});
        StartServer();

        UpdateOutcome failed = Run();
        EXPECT_EQ(Texts(failed), std::vector<std::string>{"Erreur: Certains fichiers n'ont pas pu être installés : "
                                                          "a.zip.\r" +
                                                          kAgainOne});
        EXPECT_TRUE(Shows(failed, "Le fichier " + c.Shown + " de a.zip n'a pas pu être installé."));
        EXPECT_EQ(ReadFile(InstallDir() + "/good.txt"), "good");
        EXPECT_EQ(ReadFile(InstallDir() + "/b.txt"), "b");
        EXPECT_FALSE(fs::is_regular_file(InstallDir() + "/pic/bad.jpg"));
        EXPECT_FALSE(Recorded("a.zip"));
        EXPECT_TRUE(Recorded("b.zip"));

        UpdateOutcome next = Run();
        EXPECT_TRUE(Shows(next, "a.zip reçu"));
        EXPECT_FALSE(Shows(next, "b.zip reçu"));
    }
}

// Archives that cannot be read at all are named in the same box; the archives after
// them in installation order still install.
TEST_F(InstallFailuresTest, UnreadableArchivesAreReportedAndTheRunGoesOn) {
    AddArchive("good.zip", {{"pic/b.jpg", std::string(5000, 'b')}});
    const std::string whole = ReadFile(RemoteDir() + "/good.zip");
    AddArchiveBytes("a.zip", std::string(3000, 'x'));             // not a zip file
    AddArchiveBytes("b.zip", whole.substr(0, whole.size() / 2));  // cut short
    // Its end record leads to no directory, and no member header is left to rebuild one from.
    std::string lost = ziptest::BuildArchive({Member("c.txt", "c")});
    for (const char* signature : {"PK\x01\x02", "PK\x03\x04"}) lost.replace(lost.find(signature), 2, "XX");
    AddArchiveBytes("c.zip", lost);
    AddArchive("d.zip", {{"d.txt", "d"}});
    StartServer();

    UpdateOutcome outcome = Run();
    EXPECT_EQ(Texts(outcome),
              std::vector<std::string>{
                  "Erreur: Certains fichiers n'ont pas pu être installés : a.zip, b.zip, c.zip.\r" + kAgainMany});
    for (const std::string name : {"a.zip", "b.zip", "c.zip"}) {
        EXPECT_TRUE(Shows(outcome, "L'archive " + name + " n'a pas pu être lue.")) << name;
        EXPECT_FALSE(Recorded(name)) << name;
    }
    EXPECT_EQ(ReadFile(InstallDir() + "/d.txt"), "d");
    EXPECT_EQ(ReadFile(InstallDir() + "/pic/b.jpg"), std::string(5000, 'b'));
    EXPECT_TRUE(Recorded("d.zip"));
    EXPECT_TRUE(Recorded("good.zip"));
    EXPECT_FALSE(fs::exists(TempFolder()));
}

// "Annuler" during the downloads: what arrived is installed, and a failure there still
// gives the error box rather than "L'installation a été interrompue.".
TEST_F(InstallFailuresTest, FailuresAfterACancelledDownloadAreReported) {
    ZipMember bad = Member("bad.jpg", "picture");
    bad.Crc = 1;
    for (const std::string name : {"a", "b", "c"})
        AddArchiveBytes(name + ".zip", ziptest::BuildArchive({Member(name + ".txt", name), bad}));
    StartServer();
    bool clicked = false;
    UpdateOutcome outcome = Run(0, [&](TUpdaterProgram& program) {
        TWait1& wait = program.Wait1();
        Application().SetProcessMessagesHook([&] {
            QCoreApplication::processEvents();
            if (!clicked && wait.isVisible() && program.Form1().Ftp &&
                FromQString(wait.windowTitle()) == "Téléchargement des fichiers...") {
                wait.CancelBtn().click();
                clicked = true;
            }
        });
    });
    ASSERT_TRUE(clicked);
    EXPECT_TRUE(Shows(outcome, "Téléchargement interrompu. Déconnecté de 127.0.0.1"));
    std::vector<std::string> fetched;
    for (const std::string& status : outcome.Status)
        if (const std::string received = " reçu"; status.ends_with(received))
            fetched.push_back(status.substr(0, status.size() - received.size()));
    ASSERT_FALSE(fetched.empty());
    ASSERT_LT(fetched.size(), 3u);
    std::sort(fetched.begin(), fetched.end());
    std::string named = fetched[0];
    for (size_t i = 1; i < fetched.size(); ++i) named += ", " + fetched[i];
    EXPECT_EQ(Texts(outcome), std::vector<std::string>{"Erreur: Certains fichiers n'ont pas pu être installés : " +
                                                       named + ".\r" + (fetched.size() == 1 ? kAgainOne : kAgainMany)});
    for (const std::string& archive : fetched) {
        EXPECT_TRUE(fs::exists(InstallDir() + "/" + archive.substr(0, 1) + ".txt")) << archive;
        EXPECT_FALSE(Recorded(archive)) << archive;
    }
}

// A small file system standing in for a full disk, mounted for the life of the object.
class SmallDisk {
public:
    SmallDisk(const std::string& where, const char* size) : FWhere(where) {
        const std::string command = "mount -t tmpfs -o size=" + std::string(size) + " tmpfs '" + where + "'";
        FMounted = std::system(command.c_str()) == 0;
    }
    ~SmallDisk() { Unmount(); }
    void Unmount() {
        if (FMounted) FMounted = std::system(("umount '" + FWhere + "'").c_str()) != 0;
    }
    bool Mounted() const { return FMounted; }

private:
    std::string FWhere;
    bool FMounted = false;
};

// The installation's file system cannot take an archive: whether its declared sizes
// say so before anything is written (the archives beside it install), or its many small
// files fill the disk all the same (each takes a whole page), that archive is not
// recorded, the run ends with the French box naming it, and the next run with space
// completes.
TEST_F(InstallFailuresTest, AnArchiveTheDiskCannotTakeIsReportedAndHeals) {
    using Members = std::map<std::string, std::string>;
    struct Case {
        const char* What;
        std::map<std::string, Members> Archives;  // b.zip is the one that does not fit
        std::string Probe;                        // a member of b.zip
    };
    Members smallFiles;
    for (int i = 0; i < 40; ++i) smallFiles["many/f" + std::to_string(100 + i) + ".txt"] = std::string(100, 'm');
    const std::vector<Case> cases = {
        {"its members declare more than the free space",
         {{"a.zip", {{"small.txt", "fits"}}},
          {"b.zip", {{"big.bin", std::string(200000, 'x')}}},
          {"c.zip", {{"after.txt", "fits too"}}}},
         "big.bin"},
        {"it fits by its sizes but not in the file system's pages", {{"b.zip", smallFiles}}, "many/f139.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        fs::remove_all(InstallDir());
        fs::remove_all(RemoteDir());
        fs::create_directories(InstallDir());
        fs::create_directories(RemoteDir());
        SmallDisk disk(InstallDir(), "64k");
        ASSERT_TRUE(disk.Mounted()) << "mounting a tmpfs needs root";
        testkit::WriteFile(RecordFile(), "[old.zip]\r\nDate=01/01/2000\r\nTaille=1\r\n");
        for (const auto& [name, members] : c.Archives) AddArchive(name, members);
        StartServer();

        UpdateOutcome full = Run();
        EXPECT_EQ(Texts(full), std::vector<std::string>{
                                   "Erreur: Le disque est plein : b.zip n'a pas pu être installé.\r" + kAgainOne});
        EXPECT_TRUE(Shows(full, "Le disque est plein : b.zip n'a pas pu être installé."));
        const std::string record = ReadFile(RecordFile());
        EXPECT_EQ(record.rfind("[old.zip]\r\nDate=01/01/2000\r\nTaille=1\r\n", 0), 0u) << record;
        EXPECT_FALSE(Recorded("b.zip"));
        for (const auto& [name, members] : c.Archives) {
            if (name == "b.zip") continue;
            EXPECT_TRUE(Recorded(name)) << name;
            for (const auto& [member, content] : members) EXPECT_EQ(ReadFile(InstallDir() + "/" + member), content);
        }
        EXPECT_FALSE(fs::exists(InstallDir() + "/" + c.Probe));
        for (const auto& entry : fs::recursive_directory_iterator(InstallDir()))
            EXPECT_EQ(entry.path().filename().string().find(".vrln-tmp-"), std::string::npos) << entry.path();

        // Space again: the files move to a larger disk, as a user would free some.
        const std::string saved = Root / "saved";
        fs::remove_all(saved);
        fs::copy(InstallDir(), saved, fs::copy_options::recursive);
        disk.Unmount();
        ASSERT_FALSE(disk.Mounted());
        fs::copy(saved, InstallDir(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);

        UpdateOutcome healed = Run();
        EXPECT_EQ(Texts(healed), std::vector<std::string>{kDone});
        EXPECT_TRUE(Shows(healed, "b.zip reçu"));
        EXPECT_FALSE(Shows(healed, "a.zip reçu"));
        EXPECT_EQ(ReadFile(InstallDir() + "/" + c.Probe), c.Archives.at("b.zip").at(c.Probe));
        EXPECT_TRUE(Recorded("b.zip"));
    }
}

// The updater's own messages give the system's reason in French.
TEST_F(InstallFailuresTest, TheRunsOwnMessagesGiveTheReasonInFrench) {
    struct Case {
        const char* What;
        std::function<void(InstallFailuresTest&)> Arrange;
        std::string Box;
    };
    const std::string record = "C:\\Program Files\\Vorlena\\vrln.log";
    const std::vector<Case> cases = {
        {"a record file with the read-only attribute",
         [](InstallFailuresTest& t) {
             testkit::WriteFile(t.RecordFile(), "");
             fs::permissions(t.RecordFile(), fs::perms::owner_read | fs::perms::group_read);
         },
         "Mise à jour de \"Vorlena\" par Internet: Impossible de mettre à jour le fichier " + record +
             " (accès refusé)."},
        {"a temporary folder that cannot be made",
         [](InstallFailuresTest& t) { testkit::WriteFile(t.Prefix.DriveC() + "/temp", "a file, not a folder"); },
         "Erreur: Impossible d'ouvrir le répertoire temporaire de téléchargement c:\\temp\\vrln\\ (fichier ou "
         "dossier introuvable).\rImpossible de procéder à la mise à jour."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // A run that failed may have left the current folder in the temporary folder.
        fs::current_path("/");
        fs::remove_all(InstallDir());
        fs::create_directories(InstallDir());
        fs::remove_all(Prefix.DriveC() + "/temp");
        c.Arrange(*this);
        AddArchive("a.zip", {{"a.txt", "a"}});
        StartServer();
        EXPECT_EQ(Texts(Run()), std::vector<std::string>{c.Box});
    }
}

// A read-only file system under the installation ends the run with the reason in French.
TEST_F(InstallFailuresTest, AReadOnlyInstallationIsReportedInFrench) {
    AddArchive("a.zip", {{"a.txt", "a"}});
    StartServer();
    ASSERT_EQ(std::system(("mount -t tmpfs -o ro,size=64k tmpfs '" + InstallDir() + "'").c_str()), 0)
        << "mounting a tmpfs needs root";
    UpdateOutcome outcome = Run();
    std::system(("umount '" + InstallDir() + "'").c_str());
    EXPECT_EQ(Texts(outcome), std::vector<std::string>{"Mise à jour de \"Vorlena\" par Internet: Impossible "
                                                       "d'écrire les fichiers de a.zip dans le répertoire "
                                                       "d'installation (système de fichiers en lecture seule)."});
}

// While another process runs an update in the same prefix, a second run says so and
// touches neither the server nor the disk; once that process is gone, even killed, the
// next run goes ahead.
TEST_F(InstallFailuresTest, OneRunAtATime) {
    AddArchive("a.zip", {{"a.txt", "a"}});
    testkit::PyFtpdOptions logged;
    logged.LogSessions = true;
    StartServer(logged);

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const TRunLock lock;
        const char held = lock.Busy() ? 'n' : 'y';
        if (write(ready[1], &held, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char held = 0;
    ASSERT_EQ(read(ready[0], &held, 1), 1);
    close(ready[0]);
    ASSERT_EQ(held, 'y');

    UpdateOutcome second = Run();
    EXPECT_EQ(Texts(second),
              std::vector<std::string>{"Information: Une mise à jour de \"Vorlena\" est déjà en cours."});
    EXPECT_TRUE(second.Status.empty());
    EXPECT_EQ(Server->Log().find("session opened"), std::string::npos) << Server->Log();
    EXPECT_FALSE(fs::exists(TempFolder()));
    EXPECT_FALSE(fs::exists(RecordFile()));
    EXPECT_EQ(Screen().Cursor(), crDefault);

    kill(holder, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    EXPECT_EQ(Texts(Run()), std::vector<std::string>{kDone});
    EXPECT_EQ(ReadFile(InstallDir() + "/a.txt"), "a");
    EXPECT_TRUE(fs::exists(TRunLock::FileName())) << "the lock file stays; only the lock goes";
}

}  // namespace
}  // namespace vrln
