#include "app/download_record.h"

namespace vrln {

namespace {
const char* const DateKey = "Date";
const char* const SizeKey = "Taille";
}  // namespace

TDateTime TDownloadRecord::NeverFetched() { return EncodeDate(1900, 1, 1); }

TDateTime TDownloadRecord::ReadDate(const std::string& Archive) const {
    return FFile.ReadDateTime(Archive, DateKey, NeverFetched());
}

int64_t TDownloadRecord::ReadSize(const std::string& Archive) const {
    return FFile.ReadInteger(Archive, SizeKey, 0);
}

void TDownloadRecord::WriteDate(const std::string& Archive, TDateTime Date) {
    FFile.WriteDateTime(Archive, DateKey, Date);
}

void TDownloadRecord::WriteSize(const std::string& Archive, int64_t Size) {
    FFile.WriteInteger(Archive, SizeKey, static_cast<int32_t>(static_cast<uint32_t>(Size)));
}

}  // namespace vrln
