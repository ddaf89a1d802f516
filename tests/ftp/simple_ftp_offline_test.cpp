// TSimpleFTP behaviour that needs no server: settings, path joining, remembered
// folders, the listing's index checks, file times, and refusals while disconnected.
#include <gtest/gtest.h>

#include <cstring>

#include "ftp/simple_ftp.h"
#include "platform/datetime.h"
#include "support/object_list.h"

namespace vrln {
namespace {

std::unique_ptr<WIN32_FIND_DATAA> Record(const char* Name, DWORD SizeLow) {
    auto Data = std::make_unique<WIN32_FIND_DATAA>(WIN32_FIND_DATAA{});
    std::strncpy(Data->cFileName, Name, sizeof Data->cFileName - 1);
    Data->nFileSizeLow = SizeLow;
    return Data;
}

TEST(SimpleFTPOffline, CreatedForAnFtpServer) {
    TSimpleFTP Ftp;
    EXPECT_EQ(Ftp.Port, 21);
    EXPECT_FALSE(Ftp.QuickProgress);
    EXPECT_TRUE(Ftp.SilentExceptions);
    EXPECT_EQ(Ftp.TransferType(), ttBinary);
    EXPECT_EQ(Ftp.TransferFlags(), FTP_TRANSFER_TYPE_BINARY);
    EXPECT_EQ(Ftp.FileSystemType(), ftUnix);
    EXPECT_EQ(Ftp.State(), wsNoConnection);
    EXPECT_EQ(Ftp.FileList().Count(), 0);
}

TEST(SimpleFTPOffline, TransferTypeAndPassiveSetTheirLibraryFlags) {
    TSimpleFTP Ftp;
    const std::pair<TFTPTransferType, DWORD> Types[] = {
        {ttAscii, FTP_TRANSFER_TYPE_ASCII}, {ttUnknown, FTP_TRANSFER_TYPE_UNKNOWN}, {ttBinary, FTP_TRANSFER_TYPE_BINARY}};
    for (auto [Type, Flags] : Types) {
        Ftp.SetTransferType(Type);
        EXPECT_EQ(Ftp.TransferFlags(), Flags);
    }
    Ftp.ConnectFlags = 0x10;
    Ftp.SetPassive(true);
    EXPECT_EQ(Ftp.ConnectFlags, 0x10 | INTERNET_FLAG_PASSIVE);
    Ftp.SetPassive(false);
    EXPECT_EQ(Ftp.ConnectFlags, 0x10u);
}

TEST(SimpleFTPOffline, AddTrailingSlashFollowsTheFileSystemType) {
    TSimpleFTP Ftp;
    const std::pair<const char*, const char*> Unix[] = {{"/pub", "/pub/"}, {"/pub/", "/pub/"}, {"", "/"}};
    for (auto [In, Out] : Unix) EXPECT_EQ(Ftp.AddTrailingSlash(In), Out);
    Ftp.SetFileSystemType(ftUnknown);
    EXPECT_EQ(Ftp.FileSystemType(), ftUnknown);
    for (const char* In : {"/pub", "PUB:[DIR]", ""}) EXPECT_EQ(Ftp.AddTrailingSlash(In), In);
}

TEST(SimpleFTPOffline, FolderAskedForWhileDisconnectedIsRemembered) {
    TSimpleFTP Ftp;
    int Changes = 0;
    Ftp.OnDirectoryChange = [&](TSimpleFTP*) { ++Changes; };
    EXPECT_TRUE(Ftp.ChangeDir("/pub/"));
    EXPECT_EQ(Ftp.SavedRemoteDir(), "/pub/");
    EXPECT_EQ(Ftp.RemoteDir(), "/pub/");
    Ftp.SetRemoteDir("/other");
    EXPECT_EQ(Ftp.RemoteDir(), "/other");
    EXPECT_EQ(Changes, 0) << "nothing changed on a server";
}

// Records are kept compact unless they cannot be rebuilt from the entry's string:
// every field must come back either way.
TEST(SimpleFTPOffline, FileListGivesBackEveryFieldOfTheRecords) {
    WIN32_FIND_DATAA Full;
    std::memset(&Full, 0, sizeof Full);
    Full.dwFileAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_NORMAL;
    Full.ftCreationTime = {1, 2};
    Full.ftLastAccessTime = {3, 4};
    Full.ftLastWriteTime = {5, 6};
    Full.nFileSizeHigh = 7;
    Full.nFileSizeLow = 8;
    Full.dwReserved0 = 9;
    Full.dwReserved1 = 10;
    std::strcpy(Full.cFileName, "a.zip");
    WIN32_FIND_DATAA WithAlternate = Full;
    std::strcpy(WithAlternate.cAlternateFileName, "A~1.ZIP");
    struct Case {
        const char* Name;
        const WIN32_FIND_DATAA* Record;
    } const Cases[] = {{"a.zip", &Full}, {"/pub/a.zip", &Full}, {"renamed.zip", &Full}, {"a.zip", &WithAlternate}};
    TFindList List;
    for (const auto& C : Cases) List.Add(C.Name, *C.Record);
    for (int I = 0; I < List.Count(); ++I) {
        const auto Back = List.Objects(I);
        ASSERT_TRUE(Back) << I;
        EXPECT_EQ(std::memcmp(&*Back, Cases[I].Record, sizeof Full), 0) << Cases[I].Name;
        EXPECT_EQ(List.Strings(I), Cases[I].Name);
    }
}

TEST(SimpleFTPOffline, GetFindDataChecksTheIndexAndTheRecordWhateverSilentExceptionsSays) {
    TSimpleFTP Ftp;
    Ftp.FileList().Add("a.zip", Record("a.zip", 1234));
    Ftp.FileList().Add("added-by-owner.zip");
    WIN32_FIND_DATAA Out{};
    Ftp.GetFindData(0, Out);
    EXPECT_STREQ(Out.cFileName, "a.zip");
    EXPECT_EQ(Out.nFileSizeLow, 1234u);

    for (bool Silent : {true, false}) {
        Ftp.SilentExceptions = Silent;
        for (int Index : {-1, 2}) {
            try {
                Ftp.GetFindData(Index, Out);
                ADD_FAILURE() << "index " << Index;
            } catch (const EListError& E) {
                EXPECT_EQ(E.Message(), "File index is out of bounds.");
            }
        }
        try {
            Ftp.GetFindData(1, Out);
            ADD_FAILURE() << "entry without record";
        } catch (const EListError& E) {
            EXPECT_EQ(E.Message(), "No file information at this index.");
        }
    }
}

TEST(SimpleFTPOffline, FileTimeToDateTimeCountsDaysFrom1899) {
    auto Convert = [](uint64_t Ticks) {
        FILETIME Time;
        Time.dwLowDateTime = static_cast<DWORD>(Ticks);
        Time.dwHighDateTime = static_cast<DWORD>(Ticks >> 32);
        return FileTimeToDateTime(Time);
    };
    constexpr uint64_t Day = 864000000000ull;
    // 1601-01-01 to 2000-01-01 is 109205 + 36526 days.
    EXPECT_EQ(Convert(145731 * Day), EncodeDate(2000, 1, 1));
    EXPECT_EQ(Convert(0), -109205.0);
    EXPECT_DOUBLE_EQ(Convert(145731 * Day + Day / 2), EncodeDate(2000, 1, 1) + 0.5);
    EXPECT_EQ(Convert(109205 * Day), 0.0);
}

TEST(SimpleFTPOffline, RefusalsWhileDisconnected) {
    TSimpleFTP Ftp;
    Ftp.LocalDir = "c:\\nowhere";
    EXPECT_FALSE(Ftp.GetFile("a.zip"));
    EXPECT_EQ(Ftp.ListFiles("*.zip", false), 0);
    Ftp.SilentExceptions = false;
    try {
        Ftp.GetFile("a.zip");
        ADD_FAILURE();
    } catch (const ESimpleFTPError& E) {
        EXPECT_EQ(E.Message(), "Not connected!");
    }
    EXPECT_EQ(Ftp.ListFiles("*.zip", false), 0) << "a listing never raises";
    EXPECT_TRUE(Ftp.Disconnect());
}

}  // namespace
}  // namespace vrln
