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

std::vector<Event> Without(const std::vector<Event>& Events, char Kind) {
    std::vector<Event> Out;
    for (const Event& E : Events)
        if (E.Kind != Kind) Out.push_back(E);
    return Out;
}

struct PercentCase {
    size_t Size;
    std::vector<Event> Expected;  // file event first, then total, once per written block
};

class StoredPercentEvents : public ::testing::TestWithParam<PercentCase> {};

TEST_P(StoredPercentEvents, OneFileAndOneTotalEventPerBlock) {
    const PercentCase& Case = GetParam();
    const std::string Data = RandomBytes(Case.Size, 7);
    DecodeRun Run(Data);
    Run.Prepare(static_cast<int32_t>(Data.size()), static_cast<int32_t>(Data.size()), 0, 0);
    CopyStored(Run.Context);
    EXPECT_TRUE(Run.Output.Bytes() == Data);
    EXPECT_EQ(Run.Context.FinalCrc(), CrcOf(Data));
    EXPECT_EQ(Run.Context.MemberBytesOut, static_cast<int32_t>(Data.size()));
    EXPECT_EQ(Without(Run.Events, 'M'), Case.Expected);
}

TEST_P(StoredPercentEvents, InflateReportsTheSameEvents) {
    const PercentCase& Case = GetParam();
    const std::string Data = TextLike(Case.Size, 3);
    DecodeRun Run(PythonDeflate(Data, 6));
    Run.Prepare(static_cast<int32_t>(Run.Input.Bytes().size()), static_cast<int32_t>(Data.size()));
    Inflate(Run.Context);
    EXPECT_TRUE(Run.Output.Bytes() == Data);
    EXPECT_EQ(Run.Context.FinalCrc(), CrcOf(Data));
    EXPECT_EQ(Without(Run.Events, 'M'), Case.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, StoredPercentEvents,
    ::testing::Values(PercentCase{0, {}}, PercentCase{32768, {{'F', 100}, {'T', 100}}},
                      PercentCase{65537, {{'F', 50}, {'T', 50}, {'F', 100}, {'T', 100}, {'F', 100}, {'T', 100}}}));

TEST(DecodeContext, EmptyMemberHasCrcZeroAndNoDispatch) {
    DecodeRun Run("");
    Run.Prepare(0, 0, 0, 0);
    CopyStored(Run.Context);
    EXPECT_TRUE(Run.Events.empty());
    EXPECT_EQ(Run.Context.FinalCrc(), 0u);
}

TEST(DecodeContext, TotalPercentRunsAcrossMembersOfOneRun) {
    const std::string A = RandomBytes(40000, 1), B = RandomBytes(40000, 2);
    DecodeRun Run(A + B);
    Run.Prepare(40000, 40000, 0, 0);
    Run.Context.TotalBytes = 80000;
    CopyStored(Run.Context);
    MemoryStream SecondFile;
    Run.Context.BeginMember(&Run.Input, &SecondFile, 40000, 40000, 0, 0);
    CopyStored(Run.Context);
    EXPECT_EQ(SecondFile.Bytes(), B);
    EXPECT_EQ(Without(Run.Events, 'M'),
              (std::vector<Event>{
                  {'F', 82}, {'T', 41}, {'F', 100}, {'T', 50}, {'F', 82}, {'T', 91}, {'F', 100}, {'T', 100}}));
    EXPECT_EQ(Run.Context.TotalBytesDone, 80000);
    EXPECT_EQ(Run.Context.FinalCrc(), CrcOf(B));
}

TEST(DecodeContext, TotalBytesDoneStaysZeroWithoutTotalHandler) {
    DecodeRun Run(RandomBytes(50000, 4));
    Run.Prepare(50000, 50000, 0, 0);
    Run.Context.OnTotalPercentDone = nullptr;
    CopyStored(Run.Context);
    EXPECT_EQ(Run.Context.TotalBytesDone, 0);
    EXPECT_EQ(Without(Run.Events, 'M'), (std::vector<Event>{{'F', 66}, {'F', 100}}));
}

TEST(DecodeContext, MessagesAreDispatchedOncePerInputBlockOnlyWhenAsked) {
    for (bool Dispatch : {true, false}) {
        DecodeRun Run(RandomBytes(70000, 5));
        Run.Prepare(70000, 70000, 0, 0);
        Run.Context.DoProcessMessages = Dispatch;
        CopyStored(Run.Context);
        const size_t Dispatched = Run.Events.size() - Without(Run.Events, 'M').size();
        EXPECT_EQ(Dispatched, Dispatch ? 3u : 0u);
        EXPECT_EQ(Run.Events.empty() ? 'x' : Run.Events.front().Kind, Dispatch ? 'M' : 'F');
    }
}

TEST(DecodeContext, SizeGuardStopsBeforeTheBlockThatWouldOverflow) {
    const std::string Data = RandomBytes(40000, 6);
    DecodeRun Run(Data);
    Run.Prepare(40000, 32768 + 100, 0, 0);
    try {
        CopyStored(Run.Context);
        FAIL() << "no size guard";
    } catch (const EBiggerThanUncompressed& E) {
        EXPECT_STREQ(E.what(), "File is larger than uncompressed size!");
    }
    EXPECT_TRUE(Run.Output.Bytes() == Data.substr(0, 32768));
}

TEST(DecodeContext, TruncatedArchiveIsAPrematureEndAfterTheWholeBlocks) {
    const std::string Data = RandomBytes(50000, 8);
    DecodeRun Run(Data);
    Run.Prepare(70000, 70000, 0, 0);
    try {
        CopyStored(Run.Context);
        FAIL() << "short archive not noticed";
    } catch (const EFatalUnzipError& E) {
        EXPECT_STREQ(E.what(), "Premature end of file reached");
    }
    EXPECT_TRUE(Run.Output.Bytes() == Data.substr(0, 32768));
}

TEST(DecodeContext, ShortWriteIsReported) {
    DecodeRun Run(RandomBytes(5000, 9));
    Run.Prepare(5000, 5000, 0, 0);
    Run.Output.WriteLimit = 1000;
    try {
        CopyStored(Run.Context);
        FAIL() << "short write not noticed";
    } catch (const ECantWriteUCF& E) {
        EXPECT_STREQ(E.what(), "Cant write uncompressed file");
    }
}

TEST(DecodeContext, StoredMemberContinuesOnTheNextDisk) {
    const std::string Data = RandomBytes(70000, 10);
    DecodeRun Run(Data.substr(0, 40000));
    MemoryStream Disk2(Data.substr(40000));
    Run.Prepare(70000, 70000, 0, 0);
    int Requests = 0;
    Run.Context.GetNextDisk = [&]() -> TStream* {
        ++Requests;
        return &Disk2;
    };
    CopyStored(Run.Context);
    EXPECT_TRUE(Run.Output.Bytes() == Data);
    EXPECT_EQ(Requests, 1);
    EXPECT_EQ(Run.Context.InputStream, &Disk2);
}

TEST(DecodeContext, InflatedMemberContinuesOnTheNextDiskAndCancelPassesThrough) {
    const std::string Data = TextLike(300000, 11);
    const std::string Packed = PythonDeflate(Data, 9);
    const size_t Cut = Packed.size() / 3 + 17;
    {
        DecodeRun Run(Packed.substr(0, Cut));
        MemoryStream Disk2(Packed.substr(Cut));
        Run.Prepare(static_cast<int32_t>(Packed.size()), static_cast<int32_t>(Data.size()));
        Run.Context.GetNextDisk = [&]() -> TStream* { return &Disk2; };
        Inflate(Run.Context);
        EXPECT_TRUE(Run.Output.Bytes() == Data);
    }
    {
        DecodeRun Run(Packed.substr(0, Cut));
        Run.Prepare(static_cast<int32_t>(Packed.size()), static_cast<int32_t>(Data.size()));
        Run.Context.GetNextDisk = []() -> TStream* { throw EUserCanceled("no disk"); };
        EXPECT_THROW(Inflate(Run.Context), EUserCanceled);
    }
}

TEST(DecodeContext, WindowFlushJoinsBytesAlreadyWaiting) {
    DecodeRun Run("");
    Run.Prepare(0, 100 + 40000, 0, 0);
    DecodeContext& C = Run.Context;
    const std::string Window = RandomBytes(40000, 12);
    std::memcpy(C.WindowBuffer, Window.data(), 32768);
    for (int I = 0; I < 100; ++I) C.PutOutputByte('x');
    C.FlushWindow(32768);
    std::memcpy(C.WindowBuffer, Window.data() + 32768, 40000 - 32768);
    C.FlushWindow(40000 - 32768);
    C.FlushOutput();
    const std::string Expected = std::string(100, 'x') + Window;
    EXPECT_TRUE(Run.Output.Bytes() == Expected);
    EXPECT_EQ(C.FinalCrc(), CrcOf(Expected));
    EXPECT_EQ(Without(Run.Events, 'M'), (std::vector<Event>{{'F', 82}, {'T', 82}, {'F', 100}, {'T', 100}}));
}

TEST(DecodeContext, ByteReaderStopsAtTheMembersEnd) {
    DecodeRun Run("\x11\x22\x33");
    Run.Prepare(2, 10, 0, 1);
    DecodeContext& C = Run.Context;
    EXPECT_EQ(C.ReadInputByte(), 8);
    EXPECT_EQ(C.LastInputByte, 0x11);
    EXPECT_EQ(C.ReadInputByte(), 8);
    EXPECT_EQ(C.LastInputByte, 0x22);
    EXPECT_EQ(C.ReadInputByte(), 0);  // the third byte belongs to someone else
    EXPECT_EQ(C.LastInputByte, 0x22);
    EXPECT_EQ(C.CompressedLeft, -1);
    uint32_t Bits = 0;
    uint16_t Count = 0;
    C.NeedBits(16, Bits, Count);  // past the end the last byte comes again
    EXPECT_EQ(Bits, 0x2222u);
    EXPECT_EQ(Count, 16);
    DecodeContext::DropBits(4, Bits, Count);
    EXPECT_EQ(Bits, 0x222u);
    EXPECT_EQ(Count, 12);
}

TEST(DecodeContext, SharedBitBufferFlagsExhaustedInputAndWrapsItsCount) {
    DecodeRun Run("\xA5\x3C");
    Run.Prepare(2, 10, 0, 1);
    DecodeContext& C = Run.Context;
    EXPECT_EQ(C.ReadBits(4), 0x5);
    EXPECT_EQ(C.InputExhausted, 0);
    EXPECT_EQ(C.ReadByteBits(8), 0xCA);
    EXPECT_EQ(C.ReadBits(8), 0x3);
    EXPECT_EQ(C.InputExhausted, -1);
    EXPECT_EQ(C.BitCount, static_cast<uint16_t>(4 - 8));
}

}  // namespace
}  // namespace vrln::ziptest
