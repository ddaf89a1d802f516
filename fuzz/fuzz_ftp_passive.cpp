// The ports of passive-mode replies (EPSV "229 ... (|||port|)" and PASV "227 ...
// (h1,h2,h3,h4,p1,p2)") from arbitrary reply text: a port, when one is given, is
// always a usable one (1 to 65535).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ftp/ftp_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string text(reinterpret_cast<const char*>(Data), Size);
    for (const auto& port : {vrln::EpsvPort(text), vrln::PasvPort(text)})
        if (port && (*port == 0 || *port > 65535)) std::abort();
    return 0;
}
