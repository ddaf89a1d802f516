// Failure inside the Internet library, carrying the last-error code the failing call
// leaves behind. It never leaves the library: the entry points turn it into that code.
#pragma once

#include "ftp/wininet.h"
#include "platform/exception.h"

namespace vrln {

class InternetFailure : public Exception {
public:
    InternetFailure(DWORD Code, const std::string& Message) : Exception(Message), FCode(Code) {}
    DWORD Code() const { return FCode; }

private:
    DWORD FCode;
};

[[noreturn]] inline void Fail(DWORD Code, const std::string& What) { throw InternetFailure(Code, What); }

}  // namespace vrln
