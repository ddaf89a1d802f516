/*
 * Reads and writes each archive section's Date and Taille keys, and batches installed archives'
 * entries into single writes.
 */
#include "app/download_record.h"

#include <cmath>

#include "platform/format_settings.h"

namespace vrln {

namespace {
const char* const kDateKey = "Date";
const char* const kSizeKey = "Taille";

int64_t WholeSeconds(TDateTime value) {
    // Days become milliseconds rounded first, so a value a hair under a second is not floored
    // away: 0.5 day plus 999.6 ms gives 43201000 ms, then 43201 s.
    return static_cast<int64_t>(std::floor(std::llround(value * 86400000.0) / 1000.0));
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

// 3,000,000,000 keeps its low 32 bits and reads as -1,294,967,296; 5,000,000,000 becomes
// 705,032,704.
int32_t StoredSize(uint64_t Size) { return static_cast<int32_t>(static_cast<uint32_t>(Size)); }

bool RecordCanHold(const std::string& Archive) {
    if (Archive.empty() || IsBlank(Archive.front()) || IsBlank(Archive.back())) return false;
    for (const char c : Archive)
        if (c == '[' || c == ']' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

TDateTime TDownloadRecord::NeverFetched() { return EncodeDate(1900, 1, 1); }

void TDownloadRecord::WriteDate(const std::string& Archive, TDateTime Date) {
    FFile.WriteDateTime(Archive, kDateKey, Date);
}

void TDownloadRecord::WriteSize(const std::string& Archive, uint64_t Size) {
    FFile.WriteInteger(Archive, kSizeKey, StoredSize(Size));
}

void TDownloadRecord::WriteEntries(const TRecordEntries& Entries) {
    std::vector<TIniWrite> writes;
    for (const auto& [archive, entry] : Entries) {
        writes.push_back({archive, kDateKey, DateTimeToStr(entry.Date)});
        writes.push_back({archive, kSizeKey, std::to_string(StoredSize(entry.Size))});
    }
    FFile.WriteStrings(writes);
}

TDateTime TRecordSnapshot::ReadDate(const std::string& Archive) const {
    return FFile.ReadDateTime(Archive, kDateKey, TDownloadRecord::NeverFetched());
}

int64_t TRecordSnapshot::ReadSize(const std::string& Archive) const { return FFile.ReadInteger(Archive, kSizeKey, 0); }

bool TRecordSnapshot::Holds(const std::string& Archive, TDateTime RemoteDate, uint64_t RemoteSize) const {
    // Both sizes pass through the same truncation, so a remote size of 3,000,000,000 matches a
    // recorded -1,294,967,296.
    return HasArchive(Archive) && WholeSeconds(RemoteDate) <= WholeSeconds(ReadDate(Archive)) &&
           StoredSize(RemoteSize) == ReadSize(Archive);
}

void TRecordBatch::Add(const std::string& Archive, const TRecordEntry& Entry) {
    // The interval runs from the first entry of a batch, not from the latest one.
    if (FPending.empty()) FFirstPending = std::chrono::steady_clock::now();
    FPending[Archive] = Entry;
    // Time is checked only here: entries wait for the next Add or an explicit Flush.
    if (std::chrono::steady_clock::now() - FFirstPending >= FInterval) Flush();
}

void TRecordBatch::Flush() {
    if (FPending.empty()) return;
    FRecord.WriteEntries(FPending);
    FPending.clear();
}

}  // namespace vrln
