// Exceptions of the zip reader. Each carries only its message; the extraction driver
// decides which of them end a whole run and which only fail one member.
#pragma once

#include "platform/exception.h"

namespace vrln {

VRLN_DECLARE_EXCEPTION(EBadZipFile, Exception);
VRLN_DECLARE_EXCEPTION(EIncompleteZip, Exception);
VRLN_DECLARE_EXCEPTION(ENotAZipFile, Exception);
VRLN_DECLARE_EXCEPTION(EFatalUnzipError, Exception);
VRLN_DECLARE_EXCEPTION(EUserCanceled, Exception);
VRLN_DECLARE_EXCEPTION(EBiggerThanUncompressed, Exception);
VRLN_DECLARE_EXCEPTION(ECantWriteUCF, Exception);

}  // namespace vrln
