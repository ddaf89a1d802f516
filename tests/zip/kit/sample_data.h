// Deterministic contents for the zip tests and the legacy benchmark: incompressible
// bytes, prose-like text, binary records with structure (and plenty of the reduce escape
// byte 144). The same seed gives the same bytes on every machine.
#pragma once

#include <cstdint>
#include <string>

namespace vrln::ziptest {

// xorshift: small, fast, and the same everywhere, unlike the standard distributions.
class SampleRandom {
public:
    explicit SampleRandom(uint64_t Seed) : FState(Seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t Next() {
        FState ^= FState << 13;
        FState ^= FState >> 7;
        FState ^= FState << 17;
        return static_cast<uint32_t>(FState >> 16);
    }
    uint32_t Below(uint32_t N) { return Next() % N; }

private:
    uint64_t FState;
};

inline std::string RandomBytes(size_t Size, uint64_t Seed) {
    SampleRandom random(Seed);
    std::string bytes(Size, '\0');
    for (char& c : bytes) c = static_cast<char>(random.Next());
    return bytes;
}

// Words from a small vocabulary with punctuation and line breaks: compresses like prose.
inline std::string TextLike(size_t Size, uint64_t Seed) {
    static const char* const words[] = {
        "picture", "update", "vorlena", "archive",  "member", "window",    "the",        "of",    "and", "folder",
        "install", "server", "listing", "download", "record", "\xe9t\xe9", "fen\xeatre", "image", "zip", "code"};
    SampleRandom random(Seed);
    std::string text;
    while (text.size() < Size) {
        text += words[random.Below(20)];
        const uint32_t p = random.Below(16);
        text += p == 0 ? ".\r\n" : p == 1 ? ", " : " ";
    }
    text.resize(Size);
    return text;
}

// Records of a binary file: repeated structures with counters, zero padding and
// plenty of 144 bytes.
inline std::string BinaryLike(size_t Size, uint64_t Seed) {
    SampleRandom random(Seed);
    std::string bytes;
    uint32_t counter = 0;
    while (bytes.size() < Size) {
        bytes += "\x90\x90";
        bytes += static_cast<char>(counter & 0xFF);
        bytes += static_cast<char>((counter >> 8) & 0xFF);
        ++counter;
        const uint32_t kind = random.Below(4);
        if (kind == 0) bytes.append(random.Below(40), '\0');
        if (kind == 1) bytes.append(random.Below(8), static_cast<char>(0x90));
        if (kind == 2) bytes += RandomBytes(random.Below(12), random.Next());
        if (kind == 3) bytes += "\xFF\xFE\x90";
    }
    bytes.resize(Size);
    return bytes;
}

}  // namespace vrln::ziptest
