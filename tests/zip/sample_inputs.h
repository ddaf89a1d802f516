// Deterministic sample inputs for the legacy codec tests and benchmark: text-like,
// binary with structure, long runs, incompressible bytes, and bytes that collide
// with the reduce escape byte 144.
#pragma once

#include <cstdint>
#include <string>

namespace vrln::testlegacy {

class SampleRandom {
public:
    explicit SampleRandom(uint64_t Seed) : FState(Seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t Next()
    {
        FState ^= FState << 13;
        FState ^= FState >> 7;
        FState ^= FState << 17;
        return uint32_t(FState >> 16);
    }
    uint32_t Below(uint32_t N) { return Next() % N; }

private:
    uint64_t FState;
};

inline std::string RandomBytes(size_t Size, uint64_t Seed)
{
    SampleRandom r(Seed);
    std::string s(Size, '\0');
    for (auto& c : s) c = char(r.Next());
    return s;
}

// Words from a small vocabulary with punctuation and line breaks: compresses like prose.
inline std::string TextLike(size_t Size, uint64_t Seed)
{
    static const char* const words[] = {"picture", "update", "vorlena", "archive", "member", "window", "the",
                                        "of", "and", "folder", "install", "server", "listing", "download",
                                        "record", "\xe9t\xe9", "fen\xeatre", "image", "zip", "code"};
    SampleRandom r(Seed);
    std::string s;
    while (s.size() < Size) {
        s += words[r.Below(20)];
        const uint32_t p = r.Below(16);
        s += p == 0 ? ".\r\n" : p == 1 ? ", " : " ";
    }
    s.resize(Size);
    return s;
}

// Records of a binary file: repeated structures with counters, zero padding and
// plenty of 144 bytes.
inline std::string BinaryLike(size_t Size, uint64_t Seed)
{
    SampleRandom r(Seed);
    std::string s;
    uint32_t counter = 0;
    while (s.size() < Size) {
        s += "\x90\x90\x00\x01";
        s.push_back(char(counter & 0xFF));
        s.push_back(char((counter >> 8) & 0xFF));
        ++counter;
        const uint32_t kind = r.Below(4);
        if (kind == 0) s.append(r.Below(40), '\0');
        if (kind == 1) s.append(r.Below(8), char(0x90));
        if (kind == 2) s += RandomBytes(r.Below(12), r.Next());
        if (kind == 3) s += "\xFF\xFE\x90";
    }
    s.resize(Size);
    return s;
}

}  // namespace vrln::testlegacy
