// The download record: one initialisation-file section per archive ever fetched,
// named exactly as the server listed it, with the archive's remote date ("Date") and
// the size of the local copy right after the download ("Taille").
//
// Every operation goes to the file (nothing is kept between calls), so the record an
// update run leaves behind is on disk after each write. Reads never fail: a missing
// file, section, key or unreadable value gives the default, which makes the archive
// due for download. Writes that fail raise the initialisation-file layer's error.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "platform/datetime.h"
#include "platform/inifile.h"

namespace vrln {

// What the record will say of an archive: its remote date and local size.
struct TRecordEntry {
    TDateTime Date;
    int64_t Size;
};
// Entries by archive name.
using TRecordEntries = std::map<std::string, TRecordEntry>;

class TDownloadRecord {
public:
    // Nothing is read or created here.
    explicit TDownloadRecord(std::string FileName) : FFile(std::move(FileName)) {}

    // A section header with no key under it counts as absent.
    bool HasArchive(const std::string& Archive) const { return FFile.SectionExists(Archive); }

    // Under the user's regional settings; 1900-01-01 00:00:00 when absent or unreadable.
    TDateTime ReadDate(const std::string& Archive) const;
    // Signed 32-bit ("0x" hexadecimal accepted), widened with its sign; 0 when absent.
    int64_t ReadSize(const std::string& Archive) const;

    // Short date, then the long time unless it is midnight; whole seconds.
    void WriteDate(const std::string& Archive, TDateTime Date);
    // The low 32 bits of Size taken as signed: what the record has always held.
    void WriteSize(const std::string& Archive, int64_t Size);
    // "Date" then "Taille" of each archive, all in one change of the file.
    void WriteEntries(const TRecordEntries& Entries);

    static TDateTime NeverFetched();

private:
    TIniFile FFile;
};

// Entries of installed archives reach the record together, at most Interval after
// the first of them: one replacement of the file (and its flushes to disk) per batch
// instead of two per archive. Entries not yet written when the run dies are lost,
// which is the safe side: those archives are fetched again. Nothing is written on
// destruction, so an error leaves the pending entries out too.
class TRecordBatch {
public:
    TRecordBatch(std::string FileName, std::chrono::milliseconds Interval)
        : FRecord(std::move(FileName)), FInterval(Interval) {}
    void Add(const std::string& Archive, const TRecordEntry& Entry);
    void Flush();

private:
    TDownloadRecord FRecord;
    std::chrono::milliseconds FInterval;
    std::chrono::steady_clock::time_point FFirstPending;
    TRecordEntries FPending;
};

}  // namespace vrln
