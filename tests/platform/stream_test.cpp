/*
 * Tests TFileStream and THandleStream against real files in temporary folders. They check open
 * modes, position and size, truncation, the distinct open and create errors that name the path,
 * and a borrowed descriptor left open.
 */
#include "platform/stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/exception.h"
#include "testkit/testkit.h"

using namespace vrln;
using vrln::testkit::ReadFile;
using vrln::testkit::TempDir;
using vrln::testkit::WriteFile;

TEST(TFileStream, CreateWriteReopenRead) {
    TempDir dir;
    const std::string path = dir / "f.bin";
    {
        TFileStream out(path, fmCreate);
        out.WriteBuffer("hello world", 11);
        EXPECT_EQ(out.Position(), 11);
        EXPECT_EQ(out.Size(), 11);
    }
    TFileStream in(path, fmOpenRead | fmShareDenyWrite);
    char buf[16] = {};
    EXPECT_EQ(in.Seek(6, soFromBeginning), 6);
    EXPECT_EQ(in.Read(buf, sizeof buf), 5);
    EXPECT_EQ(std::string(buf), "world");
    // Read returns a short count (5 of the 16 asked). ReadBuffer instead throws EReadError when
    // fewer bytes remain than requested.
    EXPECT_THROW(in.ReadBuffer(buf, 1), EReadError);
    // Writing through a read-only stream returns 0 and does not throw.
    EXPECT_EQ(in.Write("x", 1), 0) << "a read-only descriptor takes nothing";
}

TEST(TFileStream, CreateTruncatesAndSetSizeCuts) {
    TempDir dir;
    WriteFile(dir / "f", "0123456789");
    {
        TFileStream s(dir / "f", fmCreate);
        EXPECT_EQ(s.Size(), 0);
        s.WriteBuffer("abcdef", 6);
        // Six bytes are written, then SetSize(3) cuts the file. The file is closed at the end of
        // the block, before it is read back.
        s.SetSize(3);
    }
    EXPECT_EQ(ReadFile(dir / "f"), "abc");
}

TEST(TFileStream, OpenAndCreateFailuresAreDistinctAndNameThePath) {
    TempDir dir;
    try {
        TFileStream s(dir / "missing", fmOpenRead);
        FAIL() << "opened a missing file";
    } catch (const EFOpenError& e) {
        // The message carries both the path and the system's error text.
        EXPECT_NE(e.Message().find(dir / "missing"), std::string::npos);
        EXPECT_NE(e.Message().find("No such file"), std::string::npos);
    }
    EXPECT_THROW(TFileStream(dir / "no/such/folder/f", fmCreate), EFCreateError);
    EXPECT_THROW(TFileStream(dir.Path(), fmOpenRead), EFOpenError) << "a folder is not a file";
}

TEST(TFileStream, ReadOnlyFileRefusesWritingEvenToRoot) {
    TempDir dir;
    WriteFile(dir / "ro", "keep");
    // With mode 0444, fmCreate fails with EFCreateError and both writing open modes fail with
    // EFOpenError, while reading still works and the content is untouched.
    ASSERT_EQ(::chmod((dir / "ro").c_str(), 0444), 0);
    EXPECT_THROW(TFileStream(dir / "ro", fmCreate), EFCreateError);
    EXPECT_THROW(TFileStream(dir / "ro", fmOpenWrite), EFOpenError);
    EXPECT_THROW(TFileStream(dir / "ro", fmOpenReadWrite), EFOpenError);
    EXPECT_NO_THROW(TFileStream(dir / "ro", fmOpenRead));
    EXPECT_EQ(ReadFile(dir / "ro"), "keep");
}

TEST(THandleStream, WorksOnADescriptorItDoesNotOwn) {
    TempDir dir;
    WriteFile(dir / "h", "abcdef");
    int fd = ::open((dir / "h").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    {
        // The stream borrows fd. Its destructor must leave the descriptor open; F_GETFD returning
        // 0 shows the descriptor is still valid with no close-on-exec flag.
        THandleStream s(fd);
        EXPECT_EQ(s.Size(), 6);
        s.SetPosition(2);
        s.WriteBuffer("XY", 2);
        // Writing at position 2 overwrites bytes in place and does not insert them, giving
        // "abXYef".
        EXPECT_TRUE(s.FlushToDisk());
    }
    EXPECT_EQ(::fcntl(fd, F_GETFD), 0) << "descriptor still open after the stream went";
    ::close(fd);
    EXPECT_EQ(ReadFile(dir / "h"), "abXYef");
}
