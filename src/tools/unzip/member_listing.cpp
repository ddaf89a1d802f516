/*
 * Prints the -l and -v listings of the selected members. Unless quiet, the archive name and
 * comment come first; then a column header, one line per listed member in the reader's index
 * order, and a totals line over the listed members only. The comment and every name pass through
 * TerminalSafe before printing. UnixName gives the shown name by joining folder and file name and
 * turning backslashes into slashes.
 */
#include "unzip/member_listing.h"

#include <algorithm>

#include "unzip/terminal_text.h"

namespace vrln {

namespace {

// Methods 2 to 5 print as "Reduce1" to "Reduce4" (method 3 gives "Reduce2"); 7 and any number past
// 8 print as "Unk:" followed by the number.
std::string MethodName(uint16_t method) {
    switch (method) {
        case 0: return "Stored";
        case 1: return "Shrunk";
        case 2:
        case 3:
        case 4:
        case 5: return "Reduce" + std::to_string(method - 1);
        case 6: return "Implode";
        case 8: return "Deflate";
        default: return "Unk:" + std::to_string(method);
    }
}

// "YYYY-MM-DD hh:mm" of a DOS date-time, as stored (no calendar check).
std::string DosDateText(uint32_t dateTime) {
    char text[32];
    // The date is in the high 16 bits (year since 1980 in bits 25-31, month 21-24, day 16-20) and
    // the time in the low ones (hours 11-15, minutes 5-10); the seconds field is not shown. The
    // year is at most 1980 + 127, so the text always fits.
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", 1980 + (dateTime >> 25), (dateTime >> 21) & 15,
                  (dateTime >> 16) & 31, (dateTime >> 11) & 31, (dateTime >> 5) & 63);
    return text;
}

// The comment line by line, each made safe: a comment may not forge listing lines.
void PrintComment(const std::string& comment, std::FILE* out) {
    size_t start = 0;
    while (start < comment.size()) {
        // An empty comment prints nothing, and a final '\n' adds no empty line, because the loop
        // stops once start reaches the size.
        size_t end = comment.find('\n', start);
        if (end == std::string::npos) end = comment.size();
        std::string line = comment.substr(start, end - start);
        // A CRLF comment would otherwise carry a '\r' that TerminalSafe shows as "^M".
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::fprintf(out, "%s\n", TerminalSafe(line).c_str());
        start = end + 1;
    }
}

}  // namespace

std::string UnixName(const TZipHeaderInfo& Member) {
    std::string name = Member.Directory() + Member.FileName();
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

void PrintListing(TZipReader& Zip, const std::vector<bool>& Listed, const TListingStyle& Style, std::FILE* Out) {
    if (!Style.Quiet) {
        std::fprintf(Out, "Archive:  %s\n", TerminalSafe(Style.ArchiveName).c_str());
        PrintComment(Zip.ArchiveComment(), Out);
    }
    // An empty archive gets only the name and comment: no column header and no totals.
    if (Zip.Count() == 0) return;
    if (Style.Verbose)
        std::fprintf(Out, "%10s %10s %-8s %-16s %-8s  %s\n", "Length", "Compressed", "Method", "Date", "CRC-32",
                     "Name");
    else std::fprintf(Out, "  Length      Date    Time    Name\n---------  ---------- -----   ----\n");
    long long total = 0, totalCompressed = 0;
    int listed = 0;
    for (int i = 0; i < Zip.Count(); ++i) {
        // Listed is indexed like the reader's entries and needs at least Count() flags.
        if (!Listed[i]) continue;
        const TZipHeaderInfo& m = Zip.Entry(i);
        const std::string name = TerminalSafe(UnixName(m));
        const auto length = static_cast<long long>(m.UncompressedSize);
        if (Style.Verbose)
            std::fprintf(Out, "%10lld %10lld %-8s %-16s %08x  %s\n", length, static_cast<long long>(m.CompressedSize),
                         MethodName(m.CompressionMethod).c_str(), DosDateText(m.DateTime).c_str(), m.CRC32,
                         name.c_str());
        else std::fprintf(Out, "%9lld  %s   %s\n", length, DosDateText(m.DateTime).c_str(), name.c_str());
        // Totals are summed in long long, so many large members do not wrap.
        total += length;
        totalCompressed += static_cast<long long>(m.CompressedSize);
        ++listed;
    }
    if (Style.Verbose)
        std::fprintf(Out, "%10lld %10lld %-8s %-16s %-8s  %d files\n", total, totalCompressed, "", "", "", listed);
    else
        std::fprintf(Out, "---------                     -------\n%9lld                     %d %s\n", total, listed,
                     listed == 1 ? "file" : "files");
}

}  // namespace vrln
