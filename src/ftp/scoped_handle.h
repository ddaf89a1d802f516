// Owns a library handle (a find handle in the FTP component) and closes it however
// the scope is left.
#pragma once

#include "ftp/wininet.h"

namespace vrln {

class ScopedInternetHandle {
public:
    explicit ScopedInternetHandle(HINTERNET Handle) : FHandle(Handle) {}
    ~ScopedInternetHandle() {
        if (FHandle) InternetCloseHandle(FHandle);
    }
    ScopedInternetHandle(const ScopedInternetHandle&) = delete;
    ScopedInternetHandle& operator=(const ScopedInternetHandle&) = delete;

    explicit operator bool() const { return FHandle != nullptr; }
    HINTERNET Get() const { return FHandle; }

private:
    HINTERNET FHandle;
};

}  // namespace vrln
