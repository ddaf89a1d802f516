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
// A member's data runs past the end of the archive (or of the last disk): the member
// fails like a CRC failure and the run goes on.
VRLN_DECLARE_EXCEPTION(ETruncatedMember, EFatalUnzipError);
// A part of a split archive is not there; the message names the file.
VRLN_DECLARE_EXCEPTION(EMissingDisk, EFatalUnzipError);

}  // namespace vrln
