// The download record: one initialisation-file section per archive ever fetched,
// named exactly as the server listed it, with the archive's remote date ("Date") and
// the size of the local copy right after the download ("Taille").
//
// Writes go to the file at once (TDownloadRecord); the selection reads the file once
// (TRecordSnapshot), however many archives it looks up. Reads never fail: a missing
// file, section, key or unreadable value gives the default, which makes the archive
// due for download. Writes that fail raise the initialisation-file layer's error.
// The file may be UTF-16, as Windows programs write it (platform/inifile.h).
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

// The size as the record holds it: the low 32 bits taken as signed.
int32_t StoredSize(uint64_t Size);

// True when the record can hold Archive as a section of its own, found again by that
// name: no blanks at either end (they are dropped from section names), no "[" or "]",
// no control characters (line breaks, NUL).
bool RecordCanHold(const std::string& Archive);

class TDownloadRecord {
public:
    // Nothing is read or created here.
    explicit TDownloadRecord(std::string FileName) : FFile(std::move(FileName)) {}

    // Short date, then the long time unless it is midnight; whole seconds.
    void WriteDate(const std::string& Archive, TDateTime Date);
    // StoredSize of Size.
    void WriteSize(const std::string& Archive, uint64_t Size);
    // "Date" then "Taille" of each archive, all in one change of the file.
    void WriteEntries(const TRecordEntries& Entries);

    static TDateTime NeverFetched();

private:
    TIniFile FFile;
};

// The record as read once, for the selection.
class TRecordSnapshot {
public:
    explicit TRecordSnapshot(const std::string& FileName) : FFile(FileName) {}

    // A section header with no key under it counts as absent.
    bool HasArchive(const std::string& Archive) const { return FFile.SectionExists(Archive); }
    // Under the user's regional settings; 1900-01-01 00:00:00 when absent or unreadable.
    TDateTime ReadDate(const std::string& Archive) const;
    // Signed 32-bit ("0x" hexadecimal accepted), widened with its sign; 0 when absent.
    int64_t ReadSize(const std::string& Archive) const;

    // True when the archive as listed (remote date and size) is the one recorded: the
    // section exists, the remote date is not later in whole seconds (the precision the
    // record keeps), and the remote size's StoredSize is the recorded size.
    bool Holds(const std::string& Archive, TDateTime RemoteDate, uint64_t RemoteSize) const;

private:
    TIniSnapshot FFile;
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
