// The updater against real parts: a private Wine prefix with the product registered,
// a pyftpdlib server started by the test on 127.0.0.1 serving archives made by
// Info-ZIP zip, the real Qt windows on the offscreen platform, and the headless
// dialog service answering (and recording) every box.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "testkit/ftp_server.h"
#include "testkit/testkit.h"

namespace vrln {

class TUpdaterProgram;

// Checks that the QApplication of the test program's main (offscreen platform) exists.
void EnsureQtApplication();

// 2001-03-04 05:06:07 UTC and later moments, as file modification times.
constexpr std::time_t ArchiveTime = 983682367;

struct UpdateOutcome {
    std::vector<std::string> Status;     // status bar texts, in order
    std::vector<TDialogQuestion> Boxes;  // every box except the hang-up question
    std::optional<TDialogQuestion> HangUpQuestion;
};

// Members are public so that tables of cases can arrange the fixture.
class UpdaterTest : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // Native folder of the product: drive_c/Program Files/Vorlena (+ Sub).
    std::string InstallDir() const { return Prefix.DriveC() + "/Program Files/Vorlena"; }
    std::string TempFolder() const { return Prefix.DriveC() + "/temp/vrln"; }
    std::string RemoteDir() const { return Root.Path() + "/vrln"; }
    std::string RecordFile() const { return InstallDir() + "/vrln.log"; }

    // Writes system.reg with the App Paths entry of Tesmir20.exe (a Windows path).
    void RegisterProduct(const std::string& ExeWindowsPath);
    // Makes RemoteDir()/Name with `zip` from the given members (name -> content),
    // dated Time.
    void AddArchive(const std::string& Name, const std::map<std::string, std::string>& Members,
                    std::time_t Time = ArchiveTime);
    // Makes RemoteDir()/Name with these bytes (e.g. from the zip test kit), dated Time.
    void AddArchiveBytes(const std::string& Name, const std::string& Bytes, std::time_t Time = ArchiveTime);
    void SetArchiveTime(const std::string& Name, std::time_t Time);
    void StartServer(const testkit::PyFtpdOptions& Options = {});
    int Port() const;

    // Runs the update with the given pack (radio item) as a user clicking "OK";
    // Prepare may change settings or hook the run before the click.
    UpdateOutcome Run(int Pack = 0, const std::function<void(TUpdaterProgram&)>& Prepare = {});

    // The run moves the current folder into the prefix, which goes with the test.
    testkit::ScopedCurrentDir KeepCurrentDir{"/"};
    testkit::ScopedPrefix Prefix;
    testkit::TempDir Root;
    std::unique_ptr<testkit::FtpServer> Server;
    std::shared_ptr<THeadlessDialogs> Headless;
    std::optional<int> FixedPort;  // a port for a server that is not started
};

// Title and text of a box, "Title: Text", for readable comparisons.
std::string Describe(const TDialogQuestion& Question);

}  // namespace vrln
