// Initialisation files ("[Section]" headers and "Key=Value" lines), read and written
// the way the Windows profile functions do, with every access going to the file:
// nothing is cached between operations, so two objects on one file (or another
// program) always see each other's writes.
//
// Reading:
//   - Section and key names compare ignoring case (Unicode simple case mapping of the
//     UTF-8 text), after blanks and tabs around them are dropped; values lose their surrounding blanks and one
//     pair of matching surrounding quotes (" or ').
//   - A key line is a line with '=' and a non-empty name; lines without '=', comment
//     lines (';' or '#') and blank lines are no keys. Lines before the first section
//     header belong to no section.
//   - A header is '[', the name, and the last ']' of the line (or the end of line).
//     When a section occurs twice, the first one is the section: reads look only
//     there, and the first of duplicate keys wins.
//   - LF and CRLF line ends, a UTF-8 byte order mark and a last line without line end
//     are accepted. Values are read truncated to 2047 bytes (never inside a UTF-8
//     sequence).
//   - A file that starts with a UTF-16 byte order mark (FF FE little-endian, FE FF
//     big-endian), as Windows programs write Unicode profile files, is read as UTF-16
//     (a lone surrogate reads as U+FFFD).
//   - A missing or unreadable file reads as empty: every read gives its default.
//
// Writing:
//   - Changes one line (the key's first occurrence in the section) or inserts one
//     after the section's last non-blank line, appending "[Section]" and the key at
//     the end of the file when the section is missing, and creating the file when it
//     is missing. Every other byte of the file stays as it was. New lines take the
//     file's line end (that of its first line; CRLF for a new file).
//   - A UTF-16 file is written back in UTF-16 of the same byte order, with its mark,
//     as the Windows profile functions keep a file's encoding (every other character
//     stays as it was); any other file, and a new one, is written as bytes (UTF-8).
//   - The new contents go to a temporary file in the same folder, which is synced
//     and renamed over the file, so the file is always either the old or the new one.
//     A writer locks its copy (".<name>.vrln-tmp-XXXXXX") until the rename; the first
//     write of a process into a file removes the copies that writers which died
//     (killed, power cut) left beside it.
//     The file's permission bits (and owner, where allowed) are kept; a symbolic link
//     is followed and its target replaced.
//   - A file with the read-only attribute (no write permission bit) is refused, root
//     included. Names containing line breaks or NUL, key names containing '=' or
//     starting with '[', ';' or '#', and values containing line breaks or NUL are
//     refused: they would change the file's structure. Every refusal and failure raises EIniFileException naming the
//     file.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/datetime.h"
#include "platform/exception.h"

namespace vrln {

VRLN_DECLARE_EXCEPTION(EIniFileException, Exception);

// One key to write: WriteStrings applies several in one replacement of the file.
struct TIniWrite {
    std::string Section;
    std::string Ident;
    std::string Value;
};

class TIniFile {
public:
    // FileName is a Windows path (or a native one starting with '/'). Nothing is
    // opened or created here.
    explicit TIniFile(std::string FileName);

    const std::string& FileName() const { return FFileName; }

    // True when the section holds at least one key.
    bool SectionExists(const std::string& Section) const;
    bool ValueExists(const std::string& Section, const std::string& Ident) const;
    // Key names of the section in file order (duplicates once).
    std::vector<std::string> ReadSection(const std::string& Section) const;

    std::string ReadString(const std::string& Section, const std::string& Ident, const std::string& Default) const;
    // StrToIntDef of the text: decimal or "0x" hexadecimal signed 32-bit.
    int32_t ReadInteger(const std::string& Section, const std::string& Ident, int32_t Default) const;
    // A date alone or date and time under the current regional settings; Default when
    // the key is missing, empty or no valid date.
    TDateTime ReadDateTime(const std::string& Section, const std::string& Ident, TDateTime Default) const;

    void WriteString(const std::string& Section, const std::string& Ident, const std::string& Value);
    // The writes in order, as one change of the file: all of them reach it, or none
    // (a refused name or value refuses the whole batch before anything is written).
    void WriteStrings(const std::vector<TIniWrite>& Writes);
    void WriteInteger(const std::string& Section, const std::string& Ident, int32_t Value);
    // DateTimeToStr under the current regional settings (no time part at midnight).
    void WriteDateTime(const std::string& Section, const std::string& Ident, TDateTime Value);

private:
    std::string FFileName;
};

// The file as read once, for many reads: the answers TIniFile's reads would have given
// at that moment, without going back to the file. The headers are indexed when it is
// read, so a read costs the size of its section, not of the file.
class TIniSnapshot {
public:
    // FileName as for TIniFile; a missing or unreadable file reads as empty.
    explicit TIniSnapshot(const std::string& FileName);

    bool SectionExists(const std::string& Section) const;
    bool ValueExists(const std::string& Section, const std::string& Ident) const;
    std::vector<std::string> ReadSection(const std::string& Section) const;
    std::string ReadString(const std::string& Section, const std::string& Ident, const std::string& Default) const;
    int32_t ReadInteger(const std::string& Section, const std::string& Ident, int32_t Default) const;
    TDateTime ReadDateTime(const std::string& Section, const std::string& Ident, TDateTime Default) const;

private:
    std::string FText;
    // Hash of each header's name and where its line starts, sorted.
    std::vector<std::pair<uint64_t, size_t>> FHeaders;
};

}  // namespace vrln
