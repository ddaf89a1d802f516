// The text side of the control connection: cutting received bytes into lines,
// gathering lines into (multi-line) replies, and the ports of passive-mode replies.
// Kept apart from the sockets so that hostile input can be fed to it directly.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace vrln {

inline constexpr size_t MaxReplyLine = 8192;
inline constexpr size_t MaxReplyBytes = 1 << 20;  // a server that never ends its reply is broken

struct FtpReply {
    int Code = 0;
    std::string Text;  // the reply's lines, each ended by CR LF

    bool Preliminary() const { return Code >= 100 && Code < 200; }
    bool Positive() const { return Code >= 200 && Code < 300; }
    // The server does not know the command (as opposed to refusing this use of it).
    bool Unsupported() const { return Code == 500 || Code == 502 || Code == 504; }
};

// Removes the first line (with its LF) from Input and returns it; none while Input
// holds no LF yet. Throws 12004 when Input, still without a line end, has grown past
// MaxReplyLine.
std::optional<std::string> TakeReplyLine(std::string& Input);

// Gathers the lines of one reply: "nnn text", or "nnn-text" up to the line that
// starts with the same code and a blank (or is the code alone).
class FtpReplyBuilder {
public:
    // Adds one line as received (line end included or not). True when it ended the
    // reply; Reply() is complete then. Throws 12004 for a first line without a
    // three-digit code and for a reply past MaxReplyBytes.
    bool Add(std::string Line);
    const FtpReply& Reply() const { return FReply; }

private:
    FtpReply FReply;
    std::string FFirst;
};

// Port of "229 Entering Extended Passive Mode (|||port|)"; none when unusable.
std::optional<unsigned> EpsvPort(const std::string& Text);
// Port of "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)"; the address is not used.
std::optional<unsigned> PasvPort(const std::string& Text);

}  // namespace vrln
