// A served tree and a private Wine prefix shared by the component tests that talk to
// real servers. The tree:
//   pub/a.zip (1000 bytes), pub/b.zip (2500), pub/empty.zip (0), pub/big.bin (3 MB),
//   pub/tiny.bin (5),
//   pub/folder.zip/ (a folder a "*.zip" mask also matches), pub/readme.txt,
//   empty/ (nothing in it)
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "ftp/simple_ftp.h"
#include "platform/application.h"
#include "testkit/ftp_server.h"
#include "testkit/testkit.h"

namespace vrln::ftptest {

inline std::string Pattern(size_t Size, unsigned Seed) {
    std::string data(Size, '\0');
    unsigned state = Seed;
    for (auto& c : data) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 16);
    }
    return data;
}

constexpr size_t BigSize = 3 * 1024 * 1024 + 17;

// The served files alone (see above).
class ServedFiles {
public:
    ServedFiles() {
        namespace fs = std::filesystem;
        fs::create_directories(Root() + "/pub/folder.zip");
        fs::create_directories(Root() + "/empty");
        testkit::WriteFile(Root() + "/pub/a.zip", Pattern(1000, 1));
        testkit::WriteFile(Root() + "/pub/b.zip", Pattern(2500, 2));
        testkit::WriteFile(Root() + "/pub/empty.zip", "");
        testkit::WriteFile(Root() + "/pub/big.bin", Pattern(BigSize, 3));
        testkit::WriteFile(Root() + "/pub/tiny.bin", "tiny!");
        testkit::WriteFile(Root() + "/pub/readme.txt", "not an archive\n");
    }
    std::string Root() const { return FServed.Path() + "/root"; }

private:
    testkit::TempDir FServed;
};

// Where downloads land: a private Wine prefix with an empty c:\temp\x\.
class LocalSide {
public:
    LocalSide() { std::filesystem::create_directories(Prefix.DriveC() + "/temp/x"); }
    // Native path of a file written under c:\temp\x\.
    std::string Local(const std::string& Name) const { return Prefix.DriveC() + "/temp/x/" + Name; }

    testkit::ScopedPrefix Prefix;
};

class ServedTree : public ServedFiles, public LocalSide {};

// Base of the suites whose tests read from a well-behaved server: SharedServer() is one
// pyftpdlib on the served files for the whole suite, started by the first test that
// asks and stopped when the suite ends (starting one costs more than most tests).
// Tests that make a server fail on purpose, or read its log, start their own.
class SharedServerSuite : public ::testing::Test {
protected:
    static void TearDownTestSuite() { FShared.reset(); }
    static const testkit::FtpServer& SharedServer() {
        if (!FShared) FShared = std::make_unique<Shared>();
        return FShared->Server;
    }

private:
    struct Shared {
        ServedFiles Files;
        testkit::FtpServer Server{Files.Root()};
    };
    static inline std::unique_ptr<Shared> FShared;
};

// Installs a window-message hook for the lifetime of the object.
class MessageHook {
public:
    explicit MessageHook(std::function<void()> Hook)
        : FPrevious(Application().SetProcessMessagesHook(std::move(Hook))) {}
    ~MessageHook() { Application().SetProcessMessagesHook(FPrevious); }

private:
    std::function<void()> FPrevious;
};

// Server options changed by one setter, e.g. With([](auto& O) { O.CutAfter = 10; }).
template <typename Change>
testkit::PyFtpdOptions With(Change Apply) {
    testkit::PyFtpdOptions options;
    Apply(options);
    return options;
}

// Handlers and widgets of a test body die before a fixture's component, whose
// logout still sends notifications: the fixture lets go of them first.
inline void Detach(TSimpleFTP& Ftp) {
    Ftp.OnStateChange = nullptr;
    Ftp.OnTransferProgress = nullptr;
    Ftp.OnDisconnected = nullptr;
    Ftp.QuickProgress = false;
    Ftp.QuickProgressMinor = Ftp.QuickProgressMajor = nullptr;
    Ftp.QuickLabelMinor = Ftp.QuickLabelMajor = nullptr;
    Ftp.QuickStatus = nullptr;
}

inline void PointAt(TSimpleFTP& Ftp, const testkit::FtpServer& Server) {
    Ftp.HostName = testkit::FtpServer::Host();
    Ftp.Port = Server.Port();
    Ftp.UserName = "anonymous";
    Ftp.Password = "";
    Ftp.SetConnectTimeout(5000);
}

}  // namespace vrln::ftptest
