/*
 * Exercises TS_BufferStream over a temporary file, sometimes through a call-counting wrapper. The
 * checks cover reads, writes, seeks, Position, UngetChar and the refill and write-out
 * notifications, which must behave as on the unbuffered file while the real stream sees one call
 * per buffer's worth. BufferedOffset reads as the logical position minus the underlying one:
 * negative for unread read-ahead, positive for pending bytes. A randomized run compares the stream
 * with a string model, and the last tests cover TLFNFileStream opening, sync-on-free and delayed
 * writing.
 */
#include "zip/buffer_stream.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <string>

#include "platform/exception.h"
#include "testkit/testkit.h"

namespace vrln {
namespace {

using testkit::ReadFile;
using testkit::TempDir;
using testkit::WriteFile;

// Passes everything to a real stream and counts the calls that reach it.
class TCountingStream : public TStream {
public:
    explicit TCountingStream(TStream& real) : FReal(real) {}
    int32_t Read(void* buffer, int32_t count) override {
        ++Reads;
        return FReal.Read(buffer, count);
    }
    int32_t Write(const void* buffer, int32_t count) override {
        ++Writes;
        return FReal.Write(buffer, count);
    }
    int64_t Seek(int64_t offset, uint16_t origin) override { return FReal.Seek(offset, origin); }
    int Reads = 0;
    int Writes = 0;

private:
    // Held by reference, so the wrapped stream must outlive the counter; FileFixture gets this by
    // declaring File before Counter.
    TStream& FReal;
};

// Byte p of the result is the digit p % 10, so a read's content shows which offset it came from,
// e.g. reading 3 bytes at 90 gives "012".
std::string Digits(int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += static_cast<char>('0' + i % 10);
    return s;
}

// The string is cut to the count Read returns, so a read at the end yields fewer bytes and an
// empty result means nothing was left; callers pass non-negative counts.
std::string ReadSome(TStream& stream, int32_t count) {
    std::string out(static_cast<size_t>(count), '\0');
    out.resize(static_cast<size_t>(stream.Read(out.data(), count)));
    return out;
}

// Returns the count the stream accepted, which can be below the text size when a write-out fails.
int32_t WriteText(TStream& stream, const std::string& text) {
    return stream.Write(text.data(), static_cast<int32_t>(text.size()));
}

// A file in a temporary folder opened read-write, with a call counter over it.
struct FileFixture {
    // Path is built from Dir in the initializer list, which works because Dir is declared first;
    // destruction runs in reverse, closing the counter and file before the folder goes.
    explicit FileFixture(const std::string& content) : Path(Dir / "data.bin") {
        WriteFile(Path, content);
        File = std::make_unique<TFileStream>(Path, fmOpenReadWrite);
        Counter = std::make_unique<TCountingStream>(*File);
    }
    TempDir Dir;
    std::string Path;
    std::unique_ptr<TFileStream> File;
    std::unique_ptr<TCountingStream> Counter;
};

TEST(BufferStream, PositionWhileReadingLeavesTheReadAheadAlone) {
    FileFixture f(Digits(100));
    TS_BufferStream s(f.Counter.get(), 16);
    EXPECT_EQ(ReadSome(s, 5), "01234");
    EXPECT_EQ(s.Position(), 5);
    EXPECT_EQ(s.Seek(5, soFromBeginning), 5);  // the same place: nothing changes
    // Position 5 minus the underlying position 16 after one refill of 16 bytes: 11 bytes of
    // read-ahead remain unread.
    EXPECT_EQ(s.BufferedOffset(), -11);
    EXPECT_EQ(ReadSome(s, 5), "56789");
    // The second read is served from the first refill, so the seek to the current position cost no
    // new read.
    EXPECT_EQ(f.Counter->Reads, 1);
    EXPECT_EQ(s.Position(), 10);
}

TEST(BufferStream, PositionWhileWritingKeepsPendingBytes) {
    FileFixture f("");
    {
        TS_BufferStream s(f.Counter.get(), 16);
        EXPECT_EQ(WriteText(s, "hello"), 5);
        EXPECT_EQ(s.Position(), 5);
        EXPECT_EQ(s.Mode(), smWriting);
        EXPECT_EQ(WriteText(s, " world"), 6);
        EXPECT_EQ(s.Position(), 11);
        // Both writes fit in the 16-byte buffer, so nothing reached the counter and the file is
        // still empty.
        EXPECT_EQ(f.Counter->Writes, 0);
        EXPECT_EQ(ReadFile(f.Path), "");
    }
    EXPECT_EQ(ReadFile(f.Path), "hello world");  // written out on destruction
}

TEST(BufferStream, SeekFromEndGoesBackByTheMagnitude) {
    for (int64_t offset : {-10, 10}) {
        FileFixture f(Digits(100));
        TS_BufferStream s(f.File.get(), 32);
        // Origin soFromEnd moves back by the absolute offset, so -10 and 10 both land at 100 - 10
        // = 90.
        EXPECT_EQ(s.Seek(offset, soFromEnd), 90) << offset;
        EXPECT_EQ(ReadSome(s, 3), "012") << offset;
    }
    // While writing, the logical end includes the bytes still in the buffer.
    FileFixture f(Digits(100));
    {
        TS_BufferStream s(f.File.get(), 64);
        s.Seek(0, soFromEnd);
        EXPECT_EQ(WriteText(s, std::string(20, 'w')), 20);
        // The end counts the 20 pending bytes, so it is 120 and -10 gives 110; the seek must put
        // the pending bytes out before the Z goes in at 110.
        EXPECT_EQ(s.Seek(-10, soFromEnd), 110);
        EXPECT_EQ(WriteText(s, "Z"), 1);
        EXPECT_EQ(s.Seek(0, soFromEnd), 120);
    }
    const std::string content = ReadFile(f.Path);
    EXPECT_EQ(content, Digits(100) + std::string(10, 'w') + "Z" + std::string(9, 'w'));
}

TEST(BufferStream, ShortReadAtTheEndLeavesTheStreamIdle) {
    FileFixture f(Digits(10));
    TS_BufferStream s(f.File.get(), 4);
    // A 20-byte request over a 10-byte file with a 4-byte buffer takes several refills and stops
    // short at 10.
    EXPECT_EQ(ReadSome(s, 20), Digits(10));
    EXPECT_EQ(s.Mode(), smIdle);
    EXPECT_EQ(ReadSome(s, 5), "");
    EXPECT_EQ(s.Position(), 10);
    char c = 0;
    // Zero and negative counts both return 0 without reading.
    EXPECT_EQ(s.Read(&c, 0), 0);
    EXPECT_EQ(s.Read(&c, -3), 0);
}

TEST(BufferStream, UngetCharGivesTheByteToTheNextRead) {
    FileFixture f(Digits(20));
    TS_BufferStream s(f.File.get(), 8);
    EXPECT_EQ(ReadSome(s, 2), "01");
    s.UngetChar('Y');
    s.UngetChar('X');
    EXPECT_THROW(s.UngetChar('W'), EStreamError);
    // Two bytes taken and two given back leave the logical position at 0; the third UngetChar
    // finds no consumed byte left.
    EXPECT_EQ(s.Position(), 0);
    // The last byte given back comes out first, then the file resumes at offset 2.
    EXPECT_EQ(ReadSome(s, 4), "XY23");
}

TEST(BufferStream, UngetCharWithoutAConsumedByteOverflows) {
    struct Case {
        const char* Name;
        std::function<void(TS_BufferStream&)> Setup;
    } cases[] = {
        {"fresh", [](TS_BufferStream&) {}},
        {"after seek", [](TS_BufferStream& s) { ReadSome(s, 3), s.Seek(1, soFromBeginning); }},
        {"while writing", [](TS_BufferStream& s) { WriteText(s, "abc"); }},
        {"at the end", [](TS_BufferStream& s) { ReadSome(s, 100); }},
        {"after a whole buffer was written", [](TS_BufferStream& s) { WriteText(s, "12345678"); }},
    };
    for (const Case& c : cases) {
        FileFixture f(Digits(20));
        TS_BufferStream s(f.File.get(), 8);
        c.Setup(s);
        try {
            s.UngetChar('!');
            ADD_FAILURE() << c.Name << ": no exception";
        } catch (const EStreamError& e) {
            EXPECT_STREQ(e.what(), "Putback overflow") << c.Name;
        }
    }
    // Right after a refill, before any byte of it was taken.
    FileFixture f(Digits(20));
    TS_BufferStream s(f.File.get(), 8);
    bool refused = false;
    // Called right after the refill for the first read, when no byte of the new read-ahead has
    // been taken yet.
    s.OnRefilled = [&refused](TS_BufferStream* sender) {
        try {
            sender->UngetChar('!');
        } catch (const EStreamError&) {
            refused = true;
        }
    };
    EXPECT_EQ(ReadSome(s, 1), "0");
    EXPECT_TRUE(refused);
}

TEST(BufferStream, WritingAWholeBufferWritesItOutAtOnce) {
    FileFixture f("ABCDEFGHIJKLMNOP");
    TS_BufferStream s(f.Counter.get(), 8);
    EXPECT_EQ(WriteText(s, "12345678"), 8);
    // Eight bytes fill the 8-byte buffer, so they go out in one write and the stream returns to
    // idle with nothing pending.
    EXPECT_EQ(f.Counter->Writes, 1);
    EXPECT_EQ(s.Mode(), smIdle);
    EXPECT_EQ(s.BufferedOffset(), 0);
    EXPECT_EQ(ReadFile(f.Path), "12345678IJKLMNOP");
    // The read starts at offset 8 and needs one real read, so no bytes of the written block are
    // handed back.
    EXPECT_EQ(ReadSome(s, 4), "IJKL");  // from the file, not the old buffer
    EXPECT_EQ(f.Counter->Reads, 1);
}

TEST(BufferStream, WriteAfterReadingGoesToTheLogicalPosition) {
    FileFixture f(Digits(10));
    {
        TS_BufferStream s(f.File.get(), 8);
        EXPECT_EQ(ReadSome(s, 3), "012");
        // Goes to logical position 3, not to 8 where the read-ahead left the file; the next read
        // continues at 5.
        EXPECT_EQ(WriteText(s, "XY"), 2);
        EXPECT_EQ(s.Position(), 5);
        EXPECT_EQ(ReadSome(s, 2), "56");
    }
    EXPECT_EQ(ReadFile(f.Path), "012XY56789");
}

TEST(BufferStream, ReadAfterWritingNeverHandsOutWrittenBytes) {
    FileFixture f(Digits(10));
    TS_BufferStream s(f.File.get(), 8);
    EXPECT_EQ(WriteText(s, "abc"), 3);
    // The read starts at 3, after the written bytes, and the file shows abc already in place at 0.
    EXPECT_EQ(ReadSome(s, 2), "34");
    EXPECT_EQ(ReadFile(f.Path), "abc3456789");
}

TEST(BufferStream, EveryEffectiveSeekDropsTheReadAhead) {
    FileFixture f(Digits(30));
    TS_BufferStream s(f.Counter.get(), 16);
    EXPECT_EQ(ReadSome(s, 3), "012");
    // Unlike a seek to the current position, a move inside the read-ahead drops it, so the next
    // read costs a second real read.
    EXPECT_EQ(s.Seek(5, soFromBeginning), 5);  // inside the read-ahead
    EXPECT_EQ(s.Mode(), smIdle);
    EXPECT_EQ(ReadSome(s, 2), "56");
    EXPECT_EQ(f.Counter->Reads, 2);
    // From logical position 7 back by 4 gives 3.
    EXPECT_EQ(s.Seek(-4, soFromCurrent), 3);
    EXPECT_EQ(ReadSome(s, 1), "3");
}

TEST(BufferStream, SeekErrors) {
    FileFixture f(Digits(10));
    TS_BufferStream s(f.File.get(), 8);
    try {
        // Origin 3 is none of the three known ones; the error is a plain Exception rather than an
        // EStreamError.
        s.Seek(0, 3);
        FAIL() << "no exception";
    } catch (const EStreamError&) {
        FAIL() << "wrong class";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Invalid seek origin (3)");
    }

    // Pending bytes that cannot reach the file: the descriptor is read-only.
    const int fd = ::open(f.Path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    {
        THandleStream readOnly(fd);
        TS_BufferStream w(&readOnly, 8);
        // The three bytes are only buffered, so the write succeeds until something forces them
        // out.
        EXPECT_EQ(WriteText(w, "abc"), 3);
        try {
            // The seek must put the pending bytes out first, and that write to a read-only
            // descriptor fails.
            w.Seek(0, soFromBeginning);
            FAIL() << "no exception";
        } catch (const EStreamError&) {
            FAIL() << "wrong class";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Seek error");
        }
        // A failed write-out ends the request: only the block it held counts.
        EXPECT_EQ(WriteText(w, std::string(20, 'q')), 8);
    }
    ::close(fd);
    // Nothing written through the read-only descriptor reached the file; the inner block ends both
    // streams before the descriptor is closed.
    EXPECT_EQ(ReadFile(f.Path), Digits(10));
}

// One notification per buffer's worth, whether the bytes go through the buffer or,
// for requests of whole buffers, straight between the caller and the file.
TEST(BufferStream, NotificationsFollowRefillsAndWriteOuts) {
    // Refills seen when reading until an empty answer: each request that runs into the
    // end costs one refill that brings nothing.
    const std::pair<int32_t, int> reads[] = {{1, 4}, {3, 5}, {4, 5}, {5, 4}, {8, 5}, {100, 5}};
    // Trace for requests of 3: refills at 0, 4 and 8 bring the data, the request for byte 9 hits
    // the end once, and the following request hits it again, giving 5.
    for (auto [request, expectedRefills] : reads) {
        FileFixture f(Digits(10));
        int refills = 0;
        int writeOuts = 0;
        {
            TS_BufferStream s(f.File.get(), 4);
            s.OnRefilled = [&](TS_BufferStream* sender) {
                EXPECT_EQ(sender, &s);
                ++refills;
            };
            s.OnWrittenOut = [&](TS_BufferStream* sender) {
                EXPECT_EQ(sender, &s);
                ++writeOuts;
            };
            std::string all;
            for (std::string piece; !(piece = ReadSome(s, request)).empty();) all += piece;
            EXPECT_EQ(all, Digits(10)) << request;
            EXPECT_EQ(refills, expectedRefills) << request;
            EXPECT_EQ(s.Mode(), smIdle) << request;

            s.Seek(0, soFromBeginning);
            const std::string text = "abcdefghij";
            // Ten bytes in pieces of the request size through a 4-byte buffer: write-outs at 4 and
            // 8, leaving 2 bytes pending.
            for (size_t at = 0; at < text.size(); at += static_cast<size_t>(request))
                WriteText(s, text.substr(at, static_cast<size_t>(request)));
            EXPECT_EQ(writeOuts, 2) << request;
            EXPECT_EQ(s.BufferedOffset(), 2) << request;
        }
        EXPECT_EQ(writeOuts, 3) << request;  // the last two bytes, on destruction
        EXPECT_EQ(ReadFile(f.Path), "abcdefghij") << request;
    }
}

TEST(BufferStream, UngetCharAfterAReadOfWholeBuffers) {
    FileFixture f(Digits(20));
    TS_BufferStream s(f.File.get(), 4);
    // Eight bytes are two whole buffers, which go straight from the file to the caller.
    EXPECT_EQ(ReadSome(s, 8), "01234567");
    EXPECT_EQ(s.Position(), 8);
    for (char c : {'d', 'c', 'b', 'a'}) s.UngetChar(static_cast<uint8_t>(c));
    EXPECT_THROW(s.UngetChar('!'), EStreamError);  // one buffer's worth, as after refills
    // Four bytes given back move the position from 8 to 4; the following read gives them at 4 to 7
    // and then the file's 8 and 9.
    EXPECT_EQ(s.Position(), 4);
    EXPECT_EQ(ReadSome(s, 6), "abcd89");
}

TEST(BufferStream, ZeroSizedBufferIsRefused) {
    FileFixture f("");
    // The temporary stream is constructed and destroyed inside the macro; only the constructor's
    // throw matters.
    EXPECT_THROW(TS_BufferStream(f.File.get(), 0), EStreamError);
}

// Random reads, writes and seeks against a plain string model of the file, with a
// small buffer so that every boundary is crossed often.
TEST(BufferStream, BehavesLikeTheUnbufferedFile) {
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        std::mt19937 rng(seed);
        std::string model = Digits(50);
        FileFixture f(model);
        // The model's expected position, updated by each operation and compared on op 8.
        int64_t pos = 0;
        {
            TS_BufferStream s(f.File.get(), 7);
            for (int step = 0; step < 3000; ++step) {
                // Draws 0 to 3 read, 4 to 7 write, 8 check Position, 9 seek.
                const int op = static_cast<int>(rng() % 10);
                if (op < 4) {
                    const auto n = static_cast<int32_t>(rng() % 20);
                    const std::string got = ReadSome(s, n);
                    const std::string want = pos < static_cast<int64_t>(model.size())
                                                 ? model.substr(static_cast<size_t>(pos), static_cast<size_t>(n))
                                                 : std::string();
                    ASSERT_EQ(got, want) << "seed " << seed << " step " << step;
                    pos += static_cast<int64_t>(got.size());
                } else if (op < 8) {
                    std::string data(rng() % 20, '\0');
                    for (char& ch : data) ch = static_cast<char>('a' + rng() % 26);
                    ASSERT_EQ(WriteText(s, data), static_cast<int32_t>(data.size()));
                    // A write past the end fills the gap with zero bytes in the model, as the file
                    // reads back a gap.
                    if (pos > static_cast<int64_t>(model.size())) model.resize(static_cast<size_t>(pos), '\0');
                    model.replace(static_cast<size_t>(pos), data.size(), data);
                    pos += static_cast<int64_t>(data.size());
                } else if (op == 8) {
                    ASSERT_EQ(s.Position(), pos) << "seed " << seed << " step " << step;
                } else {
                    const auto size = static_cast<int64_t>(model.size());
                    const uint16_t origin = static_cast<uint16_t>(rng() % 3);
                    // Target lies in 0 to size + 2, so seeks from the beginning or current
                    // position can pass the end.
                    const int64_t target = static_cast<int64_t>(rng() % static_cast<uint64_t>(size + 3));
                    const int64_t offset = origin == soFromBeginning ? target
                                           : origin == soFromCurrent
                                               ? target - pos
                                               : (rng() % 2 ? 1 : -1) * (size - std::min(target, size));
                    const int64_t expected = origin == soFromEnd ? std::min(target, size) : target;
                    ASSERT_EQ(s.Seek(offset, origin), expected) << "seed " << seed << " step " << step;
                    pos = expected;
                }
            }
        }
        ASSERT_EQ(ReadFile(f.Path), model) << "seed " << seed;
    }
}

// ---- TLFNFileStream ----

TEST(LFNFileStream, CreatesWritesAndFlushesOnDestruction) {
    TempDir dir;
    const std::string path = dir / "out.bin";
    {
        // Buffer of 8192 bytes, so a 7-byte write stays buffered until destruction.
        TLFNFileStream s(path, fmCreate, true, 8192);
        EXPECT_TRUE(s.SyncOnFree());
        EXPECT_EQ(WriteText(s, "payload"), 7);
        struct stat st {};
        ASSERT_EQ(::fstat(s.Handle(), &st), 0);
        // File size 0 shows the payload has not reached the descriptor yet.
        EXPECT_EQ(st.st_size, 0);  // still buffered
        EXPECT_TRUE(s.HasWritten());
    }
    EXPECT_EQ(ReadFile(path), "payload");

    TLFNFileStream r(path, fmOpenRead | fmShareDenyWrite, false, 8192);
    EXPECT_EQ(ReadSome(r, 100), "payload");
    EXPECT_EQ(r.FileName(), path);
}

TEST(LFNFileStream, SyncOnFreeOnlyWithWriteAccess) {
    TempDir dir;
    const std::string path = dir / "f.bin";
    WriteFile(path, "x");
    struct Case {
        uint16_t Mode;
        bool FlushOnClose;
        bool Sync;
    } cases[] = {{fmOpenRead, true, false},      {fmOpenRead | fmShareDenyWrite, true, false},
                 {fmOpenWrite, true, true},      {fmOpenReadWrite, true, true},
                 {fmCreate, true, true},         {fmCreate, false, false},
                 {fmOpenReadWrite, false, false}};
    for (const Case& c : cases) {
        TLFNFileStream s(path, c.Mode, c.FlushOnClose, 16);
        EXPECT_EQ(s.SyncOnFree(), c.Sync) << std::hex << c.Mode << ' ' << c.FlushOnClose;
    }
}

TEST(LFNFileStream, OpeningErrorsReachTheCaller) {
    TempDir dir;
    EXPECT_THROW(TLFNFileStream(dir / "missing.bin", fmOpenRead, false, 8192), EFOpenError);
    // A create in a folder that does not exist fails with EFCreateError, while opening a missing
    // file fails with EFOpenError.
    EXPECT_THROW(TLFNFileStream(dir / "no/such/folder/new.bin", fmCreate, false, 8192), EFCreateError);
}

}  // namespace
}  // namespace vrln
