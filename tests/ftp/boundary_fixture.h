// Shared pieces of the Internet library tests: owned handles, a recorder of status
// notifications, and the servers the tests run against.
#pragma once

#include "ftp/wininet.h"
#include "testkit/ftp_server.h"
#include "testkit/testkit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vrln::boundary {

// Closes the handle it owns.
class Handle {
public:
    explicit Handle(HINTERNET Value = nullptr) : FValue(Value) {}
    Handle(Handle&& Other) noexcept : FValue(Other.FValue) { Other.FValue = nullptr; }
    Handle& operator=(Handle&& Other) noexcept {
        std::swap(FValue, Other.FValue);
        return *this;
    }
    ~Handle() {
        if (FValue) InternetCloseHandle(FValue);
    }
    HINTERNET Get() const { return FValue; }
    HINTERNET Release() { return std::exchange(FValue, nullptr); }
    explicit operator bool() const { return FValue != nullptr; }

private:
    HINTERNET FValue;
};

struct Notice {
    HINTERNET Source;
    DWORD Status;
    DWORD Count;       // for 31 and 41
    std::string Text;  // for 10, 11, 20, 21
};

// Installed as the callback; the context given to the calls is the recorder's address.
class Recorder {
public:
    static void Callback(HINTERNET Source, DWORD_PTR Context, DWORD Status, void* Information, DWORD Length) {
        auto* self = reinterpret_cast<Recorder*>(Context);
        Notice n{Source, Status, 0, {}};
        if ((Status == INTERNET_STATUS_REQUEST_SENT || Status == INTERNET_STATUS_RESPONSE_RECEIVED) &&
            Length == sizeof(DWORD))
            std::memcpy(&n.Count, Information, sizeof(DWORD));
        else if (Information && Length > 0)
            n.Text.assign(static_cast<const char*>(Information),
                          strnlen(static_cast<const char*>(Information), Length));
        self->Notices.push_back(n);
        if (self->OnNotice) self->OnNotice(n);
    }
    DWORD_PTR Context() { return reinterpret_cast<DWORD_PTR>(this); }
    std::vector<DWORD> Statuses() const {
        std::vector<DWORD> s;
        for (const auto& n : Notices) s.push_back(n.Status);
        return s;
    }

    std::vector<Notice> Notices;
    std::function<void(const Notice&)> OnNotice;
};

// One kind of server with the mode the client uses against it.
struct ServerCase {
    std::string Name;
    bool Vsftpd = false;
    testkit::PyFtpdOptions Options;
    bool Passive = true;
};

inline testkit::PyFtpdOptions Quirks(std::vector<std::string> Names) {
    testkit::PyFtpdOptions options;
    options.Quirks = std::move(Names);
    return options;
}

inline ServerCase PyCase(std::string Name, bool Passive, testkit::PyFtpdOptions Options = {}) {
    ServerCase c;
    c.Name = std::move(Name);
    c.Options = std::move(Options);
    c.Passive = Passive;
    return c;
}

inline ServerCase VsCase(std::string Name, bool Passive) {
    ServerCase c;
    c.Name = std::move(Name);
    c.Vsftpd = true;
    c.Passive = Passive;
    return c;
}

inline std::ostream& operator<<(std::ostream& Out, const ServerCase& Case) { return Out << Case.Name; }
inline std::string CaseName(const testing::TestParamInfo<ServerCase>& Info) { return Info.param.Name; }

inline std::unique_ptr<testkit::FtpServer> StartServer(const ServerCase& Case, const std::string& Root) {
    if (Case.Vsftpd) return std::make_unique<testkit::FtpServer>(testkit::FtpServer::Vsftpd(Root));
    return std::make_unique<testkit::FtpServer>(Root, Case.Options);
}

// The servers of one test suite, one per server case, each serving a folder of its
// own that is filled once before the server starts; started at the first test that
// asks and stopped by Clear (the suite's TearDownTestSuite). Starting a server costs
// more than most tests, and tests that only read from a well-behaved server need no
// server of their own: those that make it fail on purpose start their own.
class SuiteServers {
public:
    using Filler = std::function<void(const testkit::TempDir& Root)>;

    const testkit::FtpServer& For(const ServerCase& Case, const Filler& Fill) {
        std::unique_ptr<Served>& served = FServed[Case.Name];
        if (!served) {
            auto fresh = std::make_unique<Served>();
            Fill(fresh->Root);
            fresh->Server = StartServer(Case, fresh->Root.Path());
            served = std::move(fresh);
        }
        return *served->Server;
    }
    void Clear() { FServed.clear(); }

private:
    struct Served {
        testkit::TempDir Root;
        std::unique_ptr<testkit::FtpServer> Server;
    };
    std::map<std::string, std::unique_ptr<Served>> FServed;
};

inline Handle OpenSession(INTERNET_STATUS_CALLBACK Callback = nullptr) {
    Handle session(InternetOpenA("vrln tests", INTERNET_OPEN_TYPE_DIRECT, "", "", 0));
    if (session && Callback) InternetSetStatusCallback(session.Get(), Callback);
    return session;
}

inline void SetTimeout(HINTERNET Session, DWORD Milliseconds) {
    InternetSetOptionA(Session, INTERNET_OPTION_CONNECT_TIMEOUT, &Milliseconds, sizeof Milliseconds);
}

inline Handle Connect(HINTERNET Session, int Port, bool Passive, DWORD_PTR Context = 0,
                      const std::string& User = "anonymous", const std::string& Password = "",
                      const std::string& Host = testkit::FtpServer::Host()) {
    return Handle(InternetConnectA(Session, Host, static_cast<INTERNET_PORT>(Port), User, Password,
                                   INTERNET_SERVICE_FTP, Passive ? INTERNET_FLAG_PASSIVE : 0, Context));
}

inline std::string LastResponse() {
    char buffer[2048];
    DWORD length = sizeof buffer;
    DWORD error = 0;
    return InternetGetLastResponseInfoA(error, buffer, length) ? std::string(buffer, length) : std::string();
}

inline std::string Name(const WIN32_FIND_DATAA& Data) { return Data.cFileName; }

inline std::uint64_t Size(const WIN32_FIND_DATAA& Data) {
    return (std::uint64_t(Data.nFileSizeHigh) << 32) | Data.nFileSizeLow;
}

inline std::uint64_t WriteTime(const WIN32_FIND_DATAA& Data) {
    return (std::uint64_t(Data.ftLastWriteTime.dwHighDateTime) << 32) | Data.ftLastWriteTime.dwLowDateTime;
}

inline bool IsFolder(const WIN32_FIND_DATAA& Data) { return Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY; }

// Every record of a search, in the order delivered; empty when the search fails.
inline std::vector<WIN32_FIND_DATAA> FindAll(HINTERNET Connection, const std::string& Search, DWORD_PTR Context = 0) {
    std::vector<WIN32_FIND_DATAA> found;
    WIN32_FIND_DATAA data{};
    Handle find(FtpFindFirstFileA(Connection, Search, &data, INTERNET_FLAG_RELOAD, Context));
    if (!find) return found;
    do found.push_back(data);
    while (InternetFindNextFileA(find.Get(), &data));
    return found;
}

inline std::vector<std::string> Names(const std::vector<WIN32_FIND_DATAA>& Records) {
    std::vector<std::string> names;
    for (const auto& r : Records) names.push_back(Name(r));
    return names;
}

}  // namespace vrln::boundary
