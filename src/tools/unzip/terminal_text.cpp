/*
 * Rewrites text for printing, byte by byte. ASCII controls get caret form, well-formed UTF-8
 * passes through except the C1 controls, and every byte that is not part of well-formed UTF-8
 * becomes "\xNN". Utf8Length decides what is well formed.
 */
#include "unzip/terminal_text.h"

#include <cstdio>

namespace vrln {

namespace {

std::string HexByte(unsigned char byte) {
    char text[5];
    // Four characters plus the terminating NUL fill text[5].
    std::snprintf(text, sizeof text, "\\x%02x", byte);
    return text;
}

// Length of the well-formed UTF-8 sequence at Text[At], or 0.
size_t Utf8Length(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    // Bytes 0x80-0xC1 and 0xF5-0xFF never lead a sequence, so they give 0 and are printed as hex.
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    if (length == 0 || at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    // Overlong forms and surrogates, and code points past U+10FFFF.
    if (lead == 0xE0 && byte(at + 1) < 0xA0) return 0;
    if (lead == 0xED && byte(at + 1) >= 0xA0) return 0;
    if (lead == 0xF0 && byte(at + 1) < 0x90) return 0;
    if (lead == 0xF4 && byte(at + 1) >= 0x90) return 0;
    return length;
}

}  // namespace

std::string TerminalSafe(std::string_view Text) {
    std::string out;
    out.reserve(Text.size());
    for (size_t i = 0; i < Text.size();) {
        const unsigned char c = static_cast<unsigned char>(Text[i]);
        if (c < 0x20 || c == 0x7F) {
            out += '^';
            // Flipping bit 6 maps 0x1B to '[', 0x0A to 'J' and 0x7F to '?'.
            out += static_cast<char>(c ^ 0x40);
            ++i;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else if (const size_t length = Utf8Length(Text, i); length == 0) {
            out += HexByte(c);
            ++i;
        } else if (c == 0xC2 && static_cast<unsigned char>(Text[i + 1]) < 0xA0) {
            out += HexByte(static_cast<unsigned char>(Text[i + 1]));  // C1 control
            i += 2;
        } else {
            out.append(Text.substr(i, length));
            i += length;
        }
    }
    return out;
}

}  // namespace vrln
