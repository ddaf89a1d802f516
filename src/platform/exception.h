// Exception hierarchy shared by every module: one base class carrying a message,
// and the platform layer's own failures. Module-specific exceptions (zip, FTP,
// lists) derive from Exception in their own headers.
#pragma once

#include <stdexcept>
#include <string>

namespace vrln {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& Message) : std::runtime_error(Message) {}
    std::string Message() const { return what(); }
};

#define VRLN_DECLARE_EXCEPTION(Name, Base)                           \
    class Name : public Base {                                       \
    public:                                                          \
        explicit Name(const std::string& Message) : Base(Message) {} \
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
