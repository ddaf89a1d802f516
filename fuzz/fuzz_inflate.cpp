// Inflate on arbitrary member data. The first input byte picks a stated uncompressed
// size and whether the data is split over two disks; the rest is the member's data.
// One frame serves every input, as one frame serves every member of an extraction
// run, so stale window contents are part of what is exercised. The output goes to a
// sink that only counts; writing past the stated size is a failure.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/stream.h"
#include "zip/decode_context.h"
#include "zip/decoders.h"
#include "zip/zip_errors.h"

namespace {

class SpanStream : public vrln::TStream {
public:
    SpanStream(const uint8_t* Data, size_t Size) : FData(Data), FSize(Size) {}
    int32_t Read(void* Buffer, int32_t Count) override {
        const size_t N = std::min<size_t>(size_t(Count), FSize - FPos);
        if (N) std::memcpy(Buffer, FData + FPos, N);
        FPos += N;
        return int32_t(N);
    }
    int32_t Write(const void*, int32_t) override { return 0; }
    int64_t Seek(int64_t, uint16_t) override { return int64_t(FPos); }

private:
    const uint8_t* FData;
    size_t FSize;
    size_t FPos = 0;
};

class CountingSink : public vrln::TStream {
public:
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void* Buffer, int32_t Count) override {
        // Touch every byte so that reads of uninitialised or freed memory show.
        const auto* P = static_cast<const uint8_t*>(Buffer);
        for (int32_t I = 0; I < Count; ++I) Sum += P[I];
        Written += Count;
        return Count;
    }
    int64_t Seek(int64_t, uint16_t) override { return Written; }
    int64_t Written = 0;
    uint32_t Sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size < 1) return 0;
    static vrln::DecodeContext Context;
    const uint8_t Options = Data[0];
    ++Data;
    --Size;
    static const int32_t StatedSizes[8] = {0, 1, 100, 32768, 65536, 100000, 300000, 1 << 20};
    const int32_t Stated = StatedSizes[Options & 7];
    const bool TwoDisks = (Options & 8) != 0 && Size > 1;
    const size_t Cut = TwoDisks ? Size / (2 + (Options >> 4)) : Size;

    SpanStream Disk1(Data, Cut), Disk2(Data + Cut, Size - Cut);
    CountingSink Out;
    Context.BeginMember(&Disk1, &Out, int32_t(Size), Stated, 0, 8);
    Context.GetNextDisk = nullptr;
    if (TwoDisks) Context.GetNextDisk = [&Disk2]() -> vrln::TStream* { return &Disk2; };
    try {
        vrln::Inflate(Context);
    } catch (const vrln::EBiggerThanUncompressed&) {
    }
    if (Out.Written > Stated) std::abort();
    return 0;
}
