/*
 * Drives the decoders over members held in memory. DecodeRun owns a context and two memory streams
 * and leaves the decoder call to the test. DecodeMember builds its own streams and picks the
 * decoder from the method number.
 */
#include "decode_harness.h"

#include <memory>
#include <stdexcept>

#include "zip/decoders.h"

namespace vrln::ziptest {

DecodeContext& DecodeRun::Prepare(int32_t CompressedSize, int32_t UncompressedSize, uint16_t Flags, uint16_t Method) {
    Context.BeginMember(&Input, &Output, CompressedSize, UncompressedSize, Flags, Method);
    // These are set after BeginMember, so they override whatever it put there.
    Context.TotalBytes = UncompressedSize;
    Context.TotalBytesDone = 0;
    // The hooks capture this, so the DecodeRun must stay in place while the decoder runs. A copy's
    // hooks would still record into the original's Events.
    Context.ProcessMessages = [this] { Events.push_back({'M', 0}); };
    Context.OnFilePercentDone = [this](void*, int percent) { Events.push_back({'F', percent}); };
    Context.OnTotalPercentDone = [this](void*, int percent) { Events.push_back({'T', percent}); };
    return Context;
}

Decoded DecodeMember(uint16_t Method, uint16_t Flags, const std::string& Packed, int32_t UncompressedSize,
                     DecodeContext* Context) {
    std::unique_ptr<DecodeContext> own;
    if (!Context) {
        own = std::make_unique<DecodeContext>();
        Context = own.get();
    }
    MemoryStream input(Packed);
    MemoryStream output;
    Context->BeginMember(&input, &output, static_cast<int32_t>(Packed.size()), UncompressedSize, Flags, Method);
    // Methods 2 to 5 all go to Unreduce. Any method not listed throws without calling a decoder.
    switch (Method) {
        case 1: Unshrink(*Context); break;
        case 2:
        case 3:
        case 4:
        case 5: Unreduce(*Context); break;
        case 6: Explode(*Context); break;
        case 8: Inflate(*Context); break;
        default: throw std::invalid_argument("no decoder for method " + std::to_string(Method));
    }
    return Decoded{output.Bytes(), Context->FinalCrc()};
}

}  // namespace vrln::ziptest
