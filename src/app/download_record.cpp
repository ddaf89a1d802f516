#include "app/download_record.h"

#include "platform/format_settings.h"

namespace vrln {

namespace {
const char* const kDateKey = "Date";
const char* const kSizeKey = "Taille";
}  // namespace

TDateTime TDownloadRecord::NeverFetched() { return EncodeDate(1900, 1, 1); }

TDateTime TDownloadRecord::ReadDate(const std::string& Archive) const {
    return FFile.ReadDateTime(Archive, kDateKey, NeverFetched());
}

int64_t TDownloadRecord::ReadSize(const std::string& Archive) const { return FFile.ReadInteger(Archive, kSizeKey, 0); }

void TDownloadRecord::WriteDate(const std::string& Archive, TDateTime Date) {
    FFile.WriteDateTime(Archive, kDateKey, Date);
}

void TDownloadRecord::WriteSize(const std::string& Archive, int64_t Size) {
    FFile.WriteInteger(Archive, kSizeKey, static_cast<int32_t>(static_cast<uint32_t>(Size)));
}

void TDownloadRecord::WriteEntries(const TRecordEntries& Entries) {
    std::vector<TIniWrite> writes;
    for (const auto& [archive, entry] : Entries) {
        writes.push_back({archive, kDateKey, DateTimeToStr(entry.Date)});
        writes.push_back({archive, kSizeKey, std::to_string(static_cast<int32_t>(static_cast<uint32_t>(entry.Size)))});
    }
    FFile.WriteStrings(writes);
}

void TRecordBatch::Add(const std::string& Archive, const TRecordEntry& Entry) {
    if (FPending.empty()) FFirstPending = std::chrono::steady_clock::now();
    FPending[Archive] = Entry;
    if (std::chrono::steady_clock::now() - FFirstPending >= FInterval) Flush();
}

void TRecordBatch::Flush() {
    if (FPending.empty()) return;
    FRecord.WriteEntries(FPending);
    FPending.clear();
}

}  // namespace vrln
