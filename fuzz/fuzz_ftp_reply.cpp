// The control connection's reply reader on arbitrary server output, cut into
// arbitrary receive blocks (the first byte sets the block size). Replies are read
// one after the other until the data runs out or the reader refuses; each complete
// reply must carry its three-digit code as the start of its text, and a refusal must
// be one of the reader's own failures.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ftp/ftp_reply.h"
#include "ftp/internet_failure.h"

using namespace vrln;

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size < 1) return 0;
    const size_t block = size_t(Data[0]) * 37 + 1;
    const std::string wire(reinterpret_cast<const char*>(Data) + 1, Size - 1);
    std::string input;
    size_t fed = 0;
    try {
        FtpReplyBuilder builder;
        for (;;) {
            std::optional<std::string> line = TakeReplyLine(input);
            if (!line) {
                if (fed == wire.size()) break;
                const size_t n = std::min(block, wire.size() - fed);
                input.append(wire, fed, n);
                fed += n;
                continue;
            }
            Require(!line->empty() && line->back() == '\n' && line->find('\n') == line->size() - 1);
            if (!builder.Add(std::move(*line))) continue;
            const FtpReply& reply = builder.Reply();
            Require(reply.Code >= 0 && reply.Code <= 999);
            Require(std::stoi(reply.Text.substr(0, 3)) == reply.Code);
            Require(reply.Text.size() >= 5 && reply.Text.compare(reply.Text.size() - 2, 2, "\r\n") == 0);
            Require(reply.Text.size() <= MaxReplyBytes + MaxReplyLine + 2 + wire.size());
            builder = FtpReplyBuilder();
        }
        Require(input.size() <= MaxReplyLine + block);
    } catch (const InternetFailure& failure) {
        Require(failure.Code() == ERROR_INTERNET_INTERNAL_ERROR);
    }
    return 0;
}
