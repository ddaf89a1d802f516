// The download phase over several FTP sessions at once: what the user gets is what
// one session gives, whatever the server refuses or breaks along the way.
#include <QCoreApplication>
#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "app/main_form.h"
#include "app/updater_program.h"
#include "app/wait_form.h"
#include "platform/application.h"
#include "platform/format_settings.h"
#include "updater_fixture.h"

namespace vrln {
namespace {

namespace fs = std::filesystem;
using testkit::ReadFile;

const std::string kDone = "Information: La mise à jour a été effectuée.";
constexpr int kArchives = 12;

std::string Name(int i) { return "p" + std::to_string(10 + i) + ".zip"; }

// Relative path -> content of every file under Folder.
std::map<std::string, std::string> Tree(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = ReadFile(entry.path());
    return files;
}

std::vector<std::string> BoxTexts(const UpdateOutcome& outcome) {
    std::vector<std::string> texts;
    for (const TDialogQuestion& q : outcome.Boxes) texts.push_back(Describe(q));
    return texts;
}

// The per-archive status texts of a run, as a multiset.
std::multiset<std::string> ArchiveTexts(const UpdateOutcome& outcome) {
    std::multiset<std::string> texts;
    for (const std::string& s : outcome.Status)
        if (s.find(".zip") != std::string::npos) texts.insert(s);
    return texts;
}

std::multiset<std::string> AllReceived() {
    std::multiset<std::string> texts;
    for (int i = 0; i < kArchives; ++i) texts.insert(Name(i) + " reçu");
    return texts;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class ParallelDownloadsTest : public UpdaterTest {
protected:
    ScopedFormatSettings French{FrenchFormatSettings()};

    // Archives of incompressible members, so that transfers take several blocks.
    void AddArchives(size_t Bytes = 6000) {
        std::mt19937 random(7);
        for (int i = 0; i < kArchives; ++i) {
            std::string content(Bytes + static_cast<size_t>(i), '\0');
            for (char& c : content) c = static_cast<char>(random());
            AddArchive(Name(i), {{"pics/" + std::to_string(i) + ".bmp", content}}, ArchiveTime + i * 60);
        }
    }

    // A first update from nothing with that many sessions.
    UpdateOutcome FirstUpdate(int Sessions, const std::function<void(TForm1&)>& Change = {}) {
        fs::remove_all(InstallDir());
        fs::create_directories(InstallDir());
        return Run(3, [&](TUpdaterProgram& program) {
            program.Form1().DownloadSessions = Sessions;
            if (Change) Change(program.Form1());
        });
    }
};

// Four sessions give byte for byte the installation and the record of one session,
// against both servers; the archives' texts each come once, and several sessions did
// work at once.
TEST_F(ParallelDownloadsTest, FourSessionsInstallWhatOneSessionInstalls) {
    AddArchives();
    for (const bool vsftpd : {false, true}) {
        SCOPED_TRACE(vsftpd ? "vsftpd" : "pyftpdlib");
        if (vsftpd) {
            Server = std::make_unique<testkit::FtpServer>(testkit::FtpServer::Vsftpd(Root.Path()));
        } else {
            testkit::PyFtpdOptions logged;
            logged.LogSessions = true;
            StartServer(logged);
        }
        const UpdateOutcome one = FirstUpdate(1);
        ASSERT_EQ(BoxTexts(one), std::vector<std::string>{kDone});
        const auto installedByOne = Tree(InstallDir());
        const std::string recordByOne = ReadFile(RecordFile());
        const size_t sessionsBefore = Count(Server->Log(), "session opened");

        const UpdateOutcome four = FirstUpdate(4);
        EXPECT_EQ(BoxTexts(four), std::vector<std::string>{kDone});
        EXPECT_EQ(Tree(InstallDir()), installedByOne);
        EXPECT_EQ(ReadFile(RecordFile()), recordByOne);
        EXPECT_EQ(ArchiveTexts(four), AllReceived());
        EXPECT_EQ(ArchiveTexts(one), AllReceived());
        EXPECT_EQ(four.Status.front(), one.Status.front());
        EXPECT_EQ(four.Status.back(), one.Status.back());
        if (!vsftpd) {
            EXPECT_EQ(sessionsBefore, 1u) << "one session opened for the one-session run";
            EXPECT_EQ(Count(Server->Log(), "session opened") - sessionsBefore, 4u) << Server->Log();
        }
    }
}

// Extra sessions are opened for archives waiting for one, not beforehand.
TEST_F(ParallelDownloadsTest, ASingleArchiveOpensNoExtraSession) {
    AddArchive("only.zip", {{"only.txt", "only"}});
    testkit::PyFtpdOptions logged;
    logged.LogSessions = true;
    StartServer(logged);
    const UpdateOutcome outcome = FirstUpdate(4);
    EXPECT_EQ(BoxTexts(outcome), std::vector<std::string>{kDone});
    EXPECT_EQ(Count(Server->Log(), "session opened"), 1u) << Server->Log();
}

// A server that takes two sessions at most: the others are refused at connection, at
// login or left without a greeting until the time-out. The run goes on with the
// sessions it has; no archive is missing for it.
TEST_F(ParallelDownloadsTest, RefusedExtraSessionsCostNothing) {
    struct Case {
        const char* Refusal;
        const char* Logged;  // what the server writes when it refuses a session
    };
    AddArchives();
    for (const Case& c : {Case{"421", "Too many connections"}, Case{"530", "login refused: too many sessions"},
                          Case{"silent", "session left without a greeting"}}) {
        SCOPED_TRACE(c.Refusal);
        testkit::PyFtpdOptions limited;
        if (c.Refusal == std::string("421")) {
            limited.MaxPerAddress = 2;
        } else {
            limited.SessionLimit = 2;
            limited.SessionRefusal = c.Refusal;
        }
        StartServer(limited);
        const UpdateOutcome outcome = FirstUpdate(4, [](TForm1& form) { form.FtpTimeout = 1500; });
        EXPECT_EQ(BoxTexts(outcome), std::vector<std::string>{kDone});
        EXPECT_EQ(ArchiveTexts(outcome), AllReceived());
        for (int i = 0; i < kArchives; ++i)
            EXPECT_TRUE(fs::exists(InstallDir() + "/pics/" + std::to_string(i) + ".bmp"));
        EXPECT_NE(Server->Log().find(c.Logged), std::string::npos) << Server->Log();
    }
}

// One session's transfer breaks, or its connection is dropped between two commands,
// while the others go on: that session logs in again and fetches the archive once more.
TEST_F(ParallelDownloadsTest, ABrokenSessionRecoversWhileOthersGoOn) {
    struct Case {
        const char* What;
        std::function<void(testkit::PyFtpdOptions&)> Break;
    };
    AddArchives(20000);
    const std::vector<Case> cases = {
        {"a transfer cut", [](auto& o) { o.CutAfter = 3000; }},
        {"a connection dropped before a look-up", [](auto& o) { o.Faults = {"MLST=close"}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        testkit::PyFtpdOptions options;
        options.FaultyTransfers = 1;
        options.LogSessions = true;
        c.Break(options);
        StartServer(options);
        const UpdateOutcome outcome = FirstUpdate(4);
        EXPECT_EQ(BoxTexts(outcome), std::vector<std::string>{kDone});
        EXPECT_EQ(ArchiveTexts(outcome), AllReceived());
        EXPECT_EQ(Tree(InstallDir()).size(), static_cast<size_t>(kArchives) + 1) << "every picture and the record";
        // The four sessions and the one that replaced the broken one.
        EXPECT_EQ(Count(Server->Log(), "session opened"), 5u) << Server->Log();
    }
}

// "Annuler" while four downloads are under way: those four finish and are installed
// and recorded, no other one starts, the rest keep their (absent) record entries.
TEST_F(ParallelDownloadsTest, CancelLetsTheDownloadsInFlightFinish) {
    AddArchives(600);
    testkit::PyFtpdOptions slow;
    slow.LogCommands = true;
    slow.DripAfter = 100;  // then a byte every 2 ms: about a second per archive
    slow.DripInterval = 0.002;
    StartServer(slow);
    bool clicked = false;
    const UpdateOutcome outcome = Run(3, [&](TUpdaterProgram& program) {
        TWait1& wait = program.Wait1();
        Application().SetProcessMessagesHook([&] {
            QCoreApplication::processEvents();
            if (clicked || !wait.isVisible()) return;
            const std::vector<std::string> commands = Server->Commands();
            if (std::count(commands.begin(), commands.end(), "RETR") < 4) return;
            wait.CancelBtn().click();
            clicked = true;
        });
    });
    ASSERT_TRUE(clicked);
    EXPECT_EQ(BoxTexts(outcome), std::vector<std::string>{"Information: L'installation a été interrompue."});
    EXPECT_EQ(outcome.Status.back(), "Téléchargement interrompu. Déconnecté de 127.0.0.1");
    const std::vector<std::string> commands = Server->Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "RETR"), 4) << "no download starts after the click";
    const std::multiset<std::string> texts = ArchiveTexts(outcome);
    ASSERT_EQ(texts.size(), 4u);
    const std::string record = ReadFile(RecordFile());
    for (int i = 0; i < kArchives; ++i) {
        const bool fetched = texts.count(Name(i) + " reçu") == 1;
        EXPECT_EQ(fs::exists(InstallDir() + "/pics/" + std::to_string(i) + ".bmp"), fetched) << Name(i);
        EXPECT_EQ(record.find("[" + Name(i) + "]") != std::string::npos, fetched) << Name(i);
    }
}

}  // namespace
}  // namespace vrln
