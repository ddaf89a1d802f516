// TSimpleFTP behaviour that needs no server: settings, path joining, remembered
// folders, the listing's index checks, file times, and refusals while disconnected.
#include <gtest/gtest.h>

#include <cstring>

#include "ftp/simple_ftp.h"
#include "platform/datetime.h"
#include "support/object_list.h"

namespace vrln {
namespace {

// The record starts zeroed and strncpy copies at most one byte less than the buffer, so the name
// always keeps its terminator.
std::unique_ptr<WIN32_FIND_DATAA> Record(const char* name, DWORD sizeLow) {
    auto data = std::make_unique<WIN32_FIND_DATAA>(WIN32_FIND_DATAA{});
    std::strncpy(data->cFileName, name, sizeof data->cFileName - 1);
    data->nFileSizeLow = sizeLow;
    return data;
}

TEST(SimpleFTPOffline, CreatedForAnFtpServer) {
    TSimpleFTP ftp;
    EXPECT_EQ(ftp.Port, 21);
    EXPECT_FALSE(ftp.QuickProgress);
    EXPECT_TRUE(ftp.SilentExceptions);
    EXPECT_EQ(ftp.TransferType(), ttBinary);
    EXPECT_EQ(ftp.TransferFlags(), FTP_TRANSFER_TYPE_BINARY);
    EXPECT_EQ(ftp.FileSystemType(), ftUnix);
    EXPECT_EQ(ftp.State(), wsNoConnection);
    EXPECT_EQ(ftp.FileList().Count(), 0);
}

TEST(SimpleFTPOffline, TransferTypeAndPassiveSetTheirLibraryFlags) {
    TSimpleFTP ftp;
    const std::pair<TFTPTransferType, DWORD> types[] = {{ttAscii, FTP_TRANSFER_TYPE_ASCII},
                                                        {ttUnknown, FTP_TRANSFER_TYPE_UNKNOWN},
                                                        {ttBinary, FTP_TRANSFER_TYPE_BINARY}};
    // The loop ends on ttBinary, leaving the default type in place.
    for (auto [Type, Flags] : types) {
        ftp.SetTransferType(Type);
        EXPECT_EQ(ftp.TransferFlags(), Flags);
    }
    // An unrelated bit, 0x10, survives both calls: SetPassive touches only INTERNET_FLAG_PASSIVE.
    ftp.ConnectFlags = 0x10;
    ftp.SetPassive(true);
    EXPECT_EQ(ftp.ConnectFlags, 0x10 | INTERNET_FLAG_PASSIVE);
    ftp.SetPassive(false);
    EXPECT_EQ(ftp.ConnectFlags, 0x10u);
}

TEST(SimpleFTPOffline, AddTrailingSlashFollowsTheFileSystemType) {
    TSimpleFTP ftp;
    // An empty folder becomes the root, "/".
    const std::pair<const char*, const char*> unix[] = {{"/pub", "/pub/"}, {"/pub/", "/pub/"}, {"", "/"}};
    for (auto [In, Out] : unix) EXPECT_EQ(ftp.AddTrailingSlash(In), Out);
    ftp.SetFileSystemType(ftUnknown);
    EXPECT_EQ(ftp.FileSystemType(), ftUnknown);
    // With an unknown file system nothing is added, not even to an empty string.
    for (const char* in : {"/pub", "PUB:[DIR]", ""}) EXPECT_EQ(ftp.AddTrailingSlash(in), in);
}

TEST(SimpleFTPOffline, FolderAskedForWhileDisconnectedIsRemembered) {
    TSimpleFTP ftp;
    int changes = 0;
    ftp.OnDirectoryChange = [&](TSimpleFTP*) { ++changes; };
    // While disconnected the folder is stored and the call succeeds.
    EXPECT_TRUE(ftp.ChangeDir("/pub/"));
    EXPECT_EQ(ftp.SavedRemoteDir(), "/pub/");
    EXPECT_EQ(ftp.RemoteDir(), "/pub/");
    ftp.SetRemoteDir("/other");
    EXPECT_EQ(ftp.RemoteDir(), "/other");
    // No directory event fires, since no server folder changed.
    EXPECT_EQ(changes, 0) << "nothing changed on a server";
}

// Records are kept compact unless they cannot be rebuilt from the entry's string:
// every field must come back either way.
TEST(SimpleFTPOffline, FileListGivesBackEveryFieldOfTheRecords) {
    WIN32_FIND_DATAA full;
    // memset rather than brace-init, so padding is zero too: the memcmp below compares every byte.
    std::memset(&full, 0, sizeof full);
    full.dwFileAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_NORMAL;
    // Each field gets its own non-zero value, so a field that is lost or swapped shows up.
    full.ftCreationTime = {1, 2};
    full.ftLastAccessTime = {3, 4};
    full.ftLastWriteTime = {5, 6};
    full.nFileSizeHigh = 7;
    full.nFileSizeLow = 8;
    full.dwReserved0 = 9;
    full.dwReserved1 = 10;
    std::strcpy(full.cFileName, "a.zip");
    WIN32_FIND_DATAA withAlternate = full;
    std::strcpy(withAlternate.cAlternateFileName, "A~1.ZIP");
    struct Case {
        const char* Name;
        const WIN32_FIND_DATAA* Record;
    } const cases[] = {{"a.zip", &full}, {"/pub/a.zip", &full}, {"renamed.zip", &full}, {"a.zip", &withAlternate}};
    TFindList list;
    for (const auto& c : cases) list.Add(c.Name, *c.Record);
    for (int i = 0; i < list.Count(); ++i) {
        const auto back = list.Objects(i);
        ASSERT_TRUE(back) << i;
        // The whole record must come back byte for byte, whichever way it was stored.
        EXPECT_EQ(std::memcmp(&*back, cases[i].Record, sizeof full), 0) << cases[i].Name;
        EXPECT_EQ(list.Strings(i), cases[i].Name);
    }
}

TEST(SimpleFTPOffline, GetFindDataChecksTheIndexAndTheRecordWhateverSilentExceptionsSays) {
    TSimpleFTP ftp;
    ftp.FileList().Add("a.zip", Record("a.zip", 1234));
    // An entry added without a record, as an owner might.
    ftp.FileList().Add("added-by-owner.zip");
    WIN32_FIND_DATAA out{};
    ftp.GetFindData(0, out);
    EXPECT_STREQ(out.cFileName, "a.zip");
    EXPECT_EQ(out.nFileSizeLow, 1234u);

    // Both errors are thrown whether SilentExceptions is on or off.
    for (bool silent : {true, false}) {
        ftp.SilentExceptions = silent;
        // -1 and 2 lie just outside the valid indexes 0 and 1.
        for (int index : {-1, 2}) {
            try {
                ftp.GetFindData(index, out);
                ADD_FAILURE() << "index " << index;
            } catch (const EListError& e) {
                EXPECT_EQ(e.Message(), "File index is out of bounds.");
            }
        }
        try {
            ftp.GetFindData(1, out);
            ADD_FAILURE() << "entry without record";
        } catch (const EListError& e) {
            EXPECT_EQ(e.Message(), "No file information at this index.");
        }
    }
}

TEST(SimpleFTPOffline, FileTimeToDateTimeCountsDaysFrom1899) {
    auto convert = [](uint64_t ticks) {
        FILETIME time;
        time.dwLowDateTime = static_cast<DWORD>(ticks);
        time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
        return FileTimeToDateTime(time);
    };
    // 86400 seconds times 10^7 ticks of 100 ns each.
    constexpr uint64_t day = 864000000000ull;
    // 1601-01-01 to 2000-01-01 is 109205 + 36526 days.
    EXPECT_EQ(convert(145731 * day), EncodeDate(2000, 1, 1));
    // Tick 0, 1601-01-01, is 109205 days before day 0.
    EXPECT_EQ(convert(0), -109205.0);
    // Half a day of ticks adds 0.5.
    EXPECT_DOUBLE_EQ(convert(145731 * day + day / 2), EncodeDate(2000, 1, 1) + 0.5);
    EXPECT_EQ(convert(109205 * day), 0.0);
}

TEST(SimpleFTPOffline, RefusalsWhileDisconnected) {
    TSimpleFTP ftp;
    ftp.LocalDir = "c:\\nowhere";
    // With the default silent mode both calls just report failure: false and 0.
    EXPECT_FALSE(ftp.GetFile("a.zip"));
    EXPECT_EQ(ftp.ListFiles("*.zip", false), 0);
    ftp.SilentExceptions = false;
    try {
        ftp.GetFile("a.zip");
        ADD_FAILURE();
    } catch (const ESimpleFTPError& e) {
        EXPECT_EQ(e.Message(), "Not connected!");
    }
    // Even with exceptions on, a listing while disconnected returns 0.
    EXPECT_EQ(ftp.ListFiles("*.zip", false), 0) << "a listing never raises";
    // Disconnecting a component that never connected succeeds.
    EXPECT_TRUE(ftp.Disconnect());
}

}  // namespace
}  // namespace vrln
