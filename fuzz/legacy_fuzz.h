// Shared driver of the legacy decoder fuzz targets. The first three input bytes set
// the member: the declared uncompressed size (two bytes, in units of 4) and a byte
// from which the target takes its flags or method; the rest is the compressed data.
// One decoding context serves every input, so windows and tables hold the previous input's
// bytes, as they do between the members of an extraction run.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/stream.h"
#include "zip/decode_context.h"
#include "zip/zip_errors.h"

namespace vrln::fuzz {

class InputBytes : public TStream {
public:
    InputBytes(const uint8_t* Data, size_t Size) : FData(Data), FSize(int64_t(Size)) {}
    int32_t Read(void* Buffer, int32_t Count) override {
        const int64_t n = std::max<int64_t>(0, std::min<int64_t>(Count, FSize - FPosition));
        std::memcpy(Buffer, FData + FPosition, size_t(n));
        FPosition += n;
        return int32_t(n);
    }
    int32_t Write(const void*, int32_t) override { return 0; }
    int64_t Seek(int64_t Offset, uint16_t Origin) override {
        FPosition = (Origin == soFromBeginning ? 0 : Origin == soFromCurrent ? FPosition : FSize) + Offset;
        return FPosition;
    }

private:
    const uint8_t* FData;
    int64_t FSize;
    int64_t FPosition = 0;
};

// Counts what is written; the bytes themselves are checked by the decoding context's CRC.
class OutputSink : public TStream {
public:
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void*, int32_t Count) override {
        FPosition += Count;
        return Count;
    }
    int64_t Seek(int64_t Offset, uint16_t Origin) override {
        if (Origin == soFromBeginning) FPosition = Offset;
        if (Origin == soFromCurrent) FPosition += Offset;
        return FPosition;
    }

private:
    int64_t FPosition = 0;
};

template <typename Decoder>
int RunDecoder(const uint8_t* Data, size_t Size, uint16_t Flags, uint16_t Method, Decoder Decode) {
    static DecodeContext context;
    if (Size < 3) return 0;
    const int32_t declared = int32_t(Data[0] | (Data[1] << 8)) * 4;
    InputBytes input(Data + 3, Size - 3);
    OutputSink output;
    context.BeginMember(&input, &output, int32_t(Size - 3), declared, Flags, Method);
    try {
        Decode(context);
    } catch (const EBiggerThanUncompressed&) {
        // The size guard is one of the two ways a malformed member may end.
    }
    return 0;
}

}  // namespace vrln::fuzz
