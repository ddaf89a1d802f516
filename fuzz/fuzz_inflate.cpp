// Inflate on arbitrary member data. The first input byte picks a stated uncompressed
// size and whether the data is split over two disks; the rest is the member's data.
// One decoding context serves every input, as one serves every member of an extraction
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
    SpanStream(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
    int32_t Read(void* buffer, int32_t count) override {
        const size_t n = std::min<size_t>(size_t(count), FSize - FPos);
        if (n) std::memcpy(buffer, FData + FPos, n);
        FPos += n;
        return int32_t(n);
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
    int32_t Write(const void* buffer, int32_t count) override {
        // Touch every byte so that reads of uninitialised or freed memory show.
        const auto* p = static_cast<const uint8_t*>(buffer);
        for (int32_t i = 0; i < count; ++i) Sum += p[i];
        Written += count;
        return count;
    }
    int64_t Seek(int64_t, uint16_t) override { return Written; }
    int64_t Written = 0;
    uint32_t Sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size < 1) return 0;
    static vrln::DecodeContext context;
    const uint8_t options = Data[0];
    ++Data;
    --Size;
    static const int32_t statedSizes[8] = {0, 1, 100, 32768, 65536, 100000, 300000, 1 << 20};
    const int32_t stated = statedSizes[options & 7];
    const bool twoDisks = (options & 8) != 0 && Size > 1;
    const size_t cut = twoDisks ? Size / (2 + (options >> 4)) : Size;

    SpanStream disk1(Data, cut), disk2(Data + cut, Size - cut);
    CountingSink out;
    context.BeginMember(&disk1, &out, int32_t(Size), stated, 0, 8);
    context.GetNextDisk = nullptr;
    if (twoDisks) context.GetNextDisk = [&disk2]() -> vrln::TStream* { return &disk2; };
    try {
        vrln::Inflate(context);
    } catch (const vrln::EBiggerThanUncompressed&) {
    }
    if (out.Written > stated) std::abort();
    return 0;
}
