// The decoding context (DecodeContext): block-wise stored copy, progress events, the size guard, short
// archives and disk continuation, failed writes, and the bit readers.
#include <gtest/gtest.h>

#include <cstring>

#include "kit/decode_harness.h"
#include "kit/real_tools.h"
#include "kit/sample_data.h"
#include "kit/zip_builder.h"
#include "zip/decoders.h"
#include "zip/zip_errors.h"

namespace vrln::ziptest {
namespace {

// Used to drop the message-dispatch events, whose count follows input blocks rather than output.
std::vector<Event> Without(const std::vector<Event>& events, char kind) {
    std::vector<Event> out;
    for (const Event& e : events)
        if (e.Kind != kind) out.push_back(e);
    return out;
}

struct PercentCase {
    size_t Size;
    std::vector<Event> Expected;  // file event first, then total, once per written block
};

class StoredPercentEvents : public ::testing::TestWithParam<PercentCase> {};

TEST_P(StoredPercentEvents, OneFileAndOneTotalEventPerBlock) {
    const PercentCase& Case = GetParam();
    const std::string data = RandomBytes(Case.Size, 7);
    DecodeRun run(data);
    run.Prepare(static_cast<int32_t>(data.size()), static_cast<int32_t>(data.size()), 0, 0);
    CopyStored(run.Context);
    EXPECT_TRUE(run.Output.Bytes() == data);
    EXPECT_EQ(run.Context.FinalCrc(), CrcOf(data));
    EXPECT_EQ(run.Context.MemberBytesOut, static_cast<int32_t>(data.size()));
    EXPECT_EQ(Without(run.Events, 'M'), Case.Expected);
}

TEST_P(StoredPercentEvents, InflateReportsTheSameEvents) {
    const PercentCase& Case = GetParam();
    const std::string data = TextLike(Case.Size, 3);
    DecodeRun run(PythonDeflate(data, 6));
    run.Prepare(static_cast<int32_t>(run.Input.Bytes().size()), static_cast<int32_t>(data.size()));
    Inflate(run.Context);
    EXPECT_TRUE(run.Output.Bytes() == data);
    EXPECT_EQ(run.Context.FinalCrc(), CrcOf(data));
    EXPECT_EQ(Without(run.Events, 'M'), Case.Expected);
}

// Blocks are 32768 bytes: for 65537 bytes the first block is 49.998 percent and shows 50, the
// second 99.998 and shows 100, and the last single byte again 100.
INSTANTIATE_TEST_SUITE_P(
    Sizes, StoredPercentEvents,
    ::testing::Values(PercentCase{0, {}}, PercentCase{32768, {{'F', 100}, {'T', 100}}},
                      PercentCase{65537, {{'F', 50}, {'T', 50}, {'F', 100}, {'T', 100}, {'F', 100}, {'T', 100}}}));

// No bytes means no block, so not even a message dispatch is recorded.
TEST(DecodeContext, EmptyMemberHasCrcZeroAndNoDispatch) {
    DecodeRun run("");
    run.Prepare(0, 0, 0, 0);
    CopyStored(run.Context);
    EXPECT_TRUE(run.Events.empty());
    EXPECT_EQ(run.Context.FinalCrc(), 0u);
}

TEST(DecodeContext, TotalPercentRunsAcrossMembersOfOneRun) {
    const std::string a = RandomBytes(40000, 1), b = RandomBytes(40000, 2);
    DecodeRun run(a + b);
    run.Prepare(40000, 40000, 0, 0);
    run.Context.TotalBytes = 80000;
    CopyStored(run.Context);
    MemoryStream secondFile;
    run.Context.BeginMember(&run.Input, &secondFile, 40000, 40000, 0, 0);
    CopyStored(run.Context);
    EXPECT_EQ(secondFile.Bytes(), b);
    // First member: 32768 of 40000 gives 82 and of 80000 gives 41. The second starts at 50 and
    // reaches 72768 of 80000 for 91, since TotalBytesDone carries over BeginMember.
    EXPECT_EQ(Without(run.Events, 'M'),
              (std::vector<Event>{
                  {'F', 82}, {'T', 41}, {'F', 100}, {'T', 50}, {'F', 82}, {'T', 91}, {'F', 100}, {'T', 100}}));
    EXPECT_EQ(run.Context.TotalBytesDone, 80000);
    // The CRC restarts with BeginMember, so it covers only the second member.
    EXPECT_EQ(run.Context.FinalCrc(), CrcOf(b));
}

TEST(DecodeContext, TotalBytesDoneStaysZeroWithoutTotalHandler) {
    DecodeRun run(RandomBytes(50000, 4));
    run.Prepare(50000, 50000, 0, 0);
    run.Context.OnTotalPercentDone = nullptr;
    CopyStored(run.Context);
    EXPECT_EQ(run.Context.TotalBytesDone, 0);
    // Without the total handler the done count is not advanced; the file events are 32768 of
    // 50000, giving 66, then 100.
    EXPECT_EQ(Without(run.Events, 'M'), (std::vector<Event>{{'F', 66}, {'F', 100}}));
}

TEST(DecodeContext, MessagesAreDispatchedOncePerInputBlockOnlyWhenAsked) {
    for (bool dispatch : {true, false}) {
        DecodeRun run(RandomBytes(70000, 5));
        run.Prepare(70000, 70000, 0, 0);
        run.Context.DoProcessMessages = dispatch;
        CopyStored(run.Context);
        const size_t dispatched = run.Events.size() - Without(run.Events, 'M').size();
        // 70000 bytes are read as 32768, 32768 and 4464, giving three dispatches, each before its
        // block's progress events.
        EXPECT_EQ(dispatched, dispatch ? 3u : 0u);
        EXPECT_EQ(run.Events.empty() ? 'x' : run.Events.front().Kind, dispatch ? 'M' : 'F');
    }
}

TEST(DecodeContext, SizeGuardStopsBeforeTheBlockThatWouldOverflow) {
    const std::string data = RandomBytes(40000, 6);
    DecodeRun run(data);
    run.Prepare(40000, 32768 + 100, 0, 0);
    try {
        CopyStored(run.Context);
        FAIL() << "no size guard";
    } catch (const EBiggerThanUncompressed& e) {
        EXPECT_STREQ(e.what(), "File is larger than uncompressed size!");
    }
    // 32868 allowed: the second block would reach 65536, so it is refused before writing and the
    // output holds only the first block.
    EXPECT_TRUE(run.Output.Bytes() == data.substr(0, 32768));
}

TEST(DecodeContext, TruncatedArchiveIsAPrematureEndAfterTheWholeBlocks) {
    const std::string data = RandomBytes(50000, 8);
    DecodeRun run(data);
    run.Prepare(70000, 70000, 0, 0);
    try {
        CopyStored(run.Context);
        FAIL() << "short archive not noticed";
    } catch (const EFatalUnzipError& e) {
        EXPECT_STREQ(e.what(), "Premature end of file reached");
    }
    // 70000 announced but 50000 present: the second read comes up short and its bytes are not
    // written.
    EXPECT_TRUE(run.Output.Bytes() == data.substr(0, 32768));
}

TEST(DecodeContext, ShortWriteIsReported) {
    DecodeRun run(RandomBytes(5000, 9));
    run.Prepare(5000, 5000, 0, 0);
    // The output accepts fewer bytes than the block holds, which must surface as ECantWriteUCF.
    run.Output.WriteLimit = 1000;
    try {
        CopyStored(run.Context);
        FAIL() << "short write not noticed";
    } catch (const ECantWriteUCF& e) {
        EXPECT_STREQ(e.what(), "Cant write uncompressed file");
    }
}

TEST(DecodeContext, StoredMemberContinuesOnTheNextDisk) {
    const std::string data = RandomBytes(70000, 10);
    DecodeRun run(data.substr(0, 40000));
    MemoryStream Disk2(data.substr(40000));
    run.Prepare(70000, 70000, 0, 0);
    int requests = 0;
    run.Context.GetNextDisk = [&]() -> TStream* {
        ++requests;
        return &Disk2;
    };
    CopyStored(run.Context);
    EXPECT_TRUE(run.Output.Bytes() == data);
    // The first disk holds 40000 of 70000 bytes, so one request for a new disk covers the rest,
    // and the context keeps reading from it.
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(run.Context.InputStream, &Disk2);
}

TEST(DecodeContext, InflatedMemberContinuesOnTheNextDiskAndCancelPassesThrough) {
    const std::string data = TextLike(300000, 11);
    const std::string packed = PythonDeflate(data, 9);
    // The cut falls at an arbitrary byte in the middle of the deflate data.
    const size_t cut = packed.size() / 3 + 17;
    {
        DecodeRun run(packed.substr(0, cut));
        MemoryStream disk2(packed.substr(cut));
        run.Prepare(static_cast<int32_t>(packed.size()), static_cast<int32_t>(data.size()));
        run.Context.GetNextDisk = [&]() -> TStream* { return &disk2; };
        Inflate(run.Context);
        EXPECT_TRUE(run.Output.Bytes() == data);
    }
    {
        DecodeRun run(packed.substr(0, cut));
        run.Prepare(static_cast<int32_t>(packed.size()), static_cast<int32_t>(data.size()));
        // The exception from the disk request must leave Inflate with its own type.
        run.Context.GetNextDisk = []() -> TStream* { throw EUserCanceled("no disk"); };
        EXPECT_THROW(Inflate(run.Context), EUserCanceled);
    }
}

TEST(DecodeContext, WindowFlushJoinsBytesAlreadyWaiting) {
    DecodeRun run("");
    run.Prepare(0, 100 + 40000, 0, 0);
    DecodeContext& c = run.Context;
    const std::string window = RandomBytes(40000, 12);
    std::memcpy(c.WindowBuffer, window.data(), 32768);
    for (int i = 0; i < 100; ++i) c.PutOutputByte('x');
    c.FlushWindow(32768);
    std::memcpy(c.WindowBuffer, window.data() + 32768, 40000 - 32768);
    c.FlushWindow(40000 - 32768);
    c.FlushOutput();
    const std::string expected = std::string(100, 'x') + window;
    EXPECT_TRUE(run.Output.Bytes() == expected);
    EXPECT_EQ(c.FinalCrc(), CrcOf(expected));
    // The first event, 82, is 32868 of 40100, so the 100 waiting bytes went out together with the
    // first window.
    EXPECT_EQ(Without(run.Events, 'M'), (std::vector<Event>{{'F', 82}, {'T', 82}, {'F', 100}, {'T', 100}}));
}

TEST(DecodeContext, ByteReaderStopsAtTheMembersEnd) {
    DecodeRun run("\x11\x22\x33");
    run.Prepare(2, 10, 0, 1);
    DecodeContext& c = run.Context;
    EXPECT_EQ(c.ReadInputByte(), 8);
    EXPECT_EQ(c.LastInputByte, 0x11);
    EXPECT_EQ(c.ReadInputByte(), 8);
    EXPECT_EQ(c.LastInputByte, 0x22);
    // Compressed size is 2, so the third byte is not read; the return drops to 0 and
    // CompressedLeft goes below zero.
    EXPECT_EQ(c.ReadInputByte(), 0);  // the third byte belongs to someone else
    EXPECT_EQ(c.LastInputByte, 0x22);
    EXPECT_EQ(c.CompressedLeft, -1);
    uint32_t bits = 0;
    uint16_t count = 0;
    c.NeedBits(16, bits, count);  // past the end the last byte comes again
    // Past the end the last byte repeats: 0x22 twice gives 0x2222.
    EXPECT_EQ(bits, 0x2222u);
    EXPECT_EQ(count, 16);
    // Dropping 4 bits shifts right by 4: 0x2222 becomes 0x222 with 12 bits left.
    DecodeContext::DropBits(4, bits, count);
    EXPECT_EQ(bits, 0x222u);
    EXPECT_EQ(count, 12);
}

TEST(DecodeContext, SharedBitBufferFlagsExhaustedInputAndWrapsItsCount) {
    DecodeRun run("\xA5\x3C");
    run.Prepare(2, 10, 0, 1);
    DecodeContext& c = run.Context;
    EXPECT_EQ(c.ReadBits(4), 0x5);
    EXPECT_EQ(c.InputExhausted, 0);
    // The remaining high nibble of 0xA5 and the low nibble of 0x3C make 0xCA.
    EXPECT_EQ(c.ReadByteBits(8), 0xCA);
    EXPECT_EQ(c.ReadBits(8), 0x3);
    EXPECT_EQ(c.InputExhausted, -1);
    // Only 4 bits, 0x3, were left for an 8-bit read, so the count wraps below zero as an unsigned
    // 16-bit value.
    EXPECT_EQ(c.BitCount, static_cast<uint16_t>(4 - 8));
}

}  // namespace
}  // namespace vrln::ziptest
