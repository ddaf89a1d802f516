// Exception hierarchy shared by every module: one base class carrying a message,
// and the platform layer's own failures. Module-specific exceptions (zip, FTP,
// lists) derive from Exception in their own headers.
#pragma once

#include <stdexcept>
#include <string>

namespace vrln {

// ErrorCode is the system's reason (an errno value) when the failure came from the
// system, 0 otherwise: callers that report in another language than the message's
// choose their words from it.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& Message, int ErrorCode = 0)
        : std::runtime_error(Message), FErrorCode(ErrorCode) {}
    std::string Message() const { return what(); }
    int ErrorCode() const { return FErrorCode; }

private:
    int FErrorCode;
};

#define VRLN_DECLARE_EXCEPTION(Name, Base)                                                         \
    class Name : public Base {                                                                     \
    public:                                                                                        \
        explicit Name(const std::string& Message, int ErrorCode = 0) : Base(Message, ErrorCode) {} \
    }

// Stream layer.
VRLN_DECLARE_EXCEPTION(EStreamError, Exception);
VRLN_DECLARE_EXCEPTION(EFileStreamError, EStreamError);
VRLN_DECLARE_EXCEPTION(EFOpenError, EFileStreamError);
VRLN_DECLARE_EXCEPTION(EFCreateError, EFileStreamError);
VRLN_DECLARE_EXCEPTION(EReadError, EStreamError);
VRLN_DECLARE_EXCEPTION(EWriteError, EStreamError);

// File system and text conversions.
VRLN_DECLARE_EXCEPTION(EInOutError, Exception);
VRLN_DECLARE_EXCEPTION(EConvertError, Exception);

}  // namespace vrln
