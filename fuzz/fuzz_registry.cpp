// The registry reader on an arbitrary Wine system.reg (its signature line is given,
// the rest is the input). Every key header met is looked up and opened, and every
// value of an open key is read: nothing may crash, a key that opens must exist, and
// a value's type decides whether ReadString answers or raises ERegistryException.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/registry.h"

namespace fs = std::filesystem;
using namespace vrln;

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

struct Prefix {
    Prefix() {
        std::string pattern = (fs::exists("/dev/shm") ? std::string("/dev/shm") : fs::temp_directory_path().string()) +
                              "/vrln-fuzz-reg-XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        Path = pattern;
        ::setenv("WINEPREFIX", Path.c_str(), 1);
    }
    ~Prefix() {
        std::error_code ec;
        fs::remove_all(Path, ec);
    }
    std::string Path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    static Prefix prefix;
    const std::string body(reinterpret_cast<const char*>(Data), Size);
    {
        std::ofstream out(prefix.Path + "/system.reg", std::ios::binary | std::ios::trunc);
        out << "WINE REGISTRY Version 2\n" << body;
    }
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    // Key names to try: what stands between '[' and the last ']' of each line, raw
    // (escapes and all) and with its backslash pairs made single.
    for (size_t at = 0; at <= body.size();) {
        size_t end = body.find('\n', at);
        if (end == std::string::npos) end = body.size();
        const std::string line = body.substr(at, end - at);
        at = end + 1;
        const size_t close = line.rfind(']');
        if (line.empty() || line[0] != '[' || close == std::string::npos || close == 0) continue;
        std::string raw = line.substr(1, close - 1), plain;
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == '\\') ++i;
            plain += raw[i];
        }
        for (const std::string& key : {raw, plain}) {
            const bool exists = reg.KeyExists(key);
            const bool opened = reg.OpenKeyReadOnly(key);
            Require(opened == exists);
            if (!opened) continue;
            for (const std::string& name : {std::string(), std::string("Path"), std::string("a")}) {
                const TRegDataType type = reg.GetDataType(name);
                try {
                    (void)reg.ReadString(name);
                    Require(!reg.ValueExists(name) || type == rdString || type == rdExpandString);
                } catch (const ERegistryException&) {
                    Require(reg.ValueExists(name) && type != rdString && type != rdExpandString);
                }
            }
            reg.CloseKey();
        }
        if (end == body.size()) break;
    }
    return 0;
}
