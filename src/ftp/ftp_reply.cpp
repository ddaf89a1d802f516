/*
 * Turns control-connection bytes into FTP replies and reads the data ports that passive-mode
 * replies announce. TakeReplyLine cuts one line at a time from a receive buffer, and
 * FtpReplyBuilder collects those lines until the reply ends.
 */
#include "ftp/ftp_reply.h"

#include <cctype>
#include <cstdio>

#include "ftp/internet_failure.h"

namespace vrln {

namespace {

bool StartsWithCode(const std::string& line) {
    return line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
           std::isdigit(static_cast<unsigned char>(line[1])) && std::isdigit(static_cast<unsigned char>(line[2]));
}

}  // namespace

std::optional<std::string> TakeReplyLine(std::string& Input) {
    size_t end = Input.find('\n');
    if (end == std::string::npos) {
        // The length limit applies only while no LF has arrived, so a buffer holding complete
        // lines can be longer.
        if (Input.size() > MaxReplyLine) Fail(ERROR_INTERNET_INTERNAL_ERROR, "reply line too long");
        return std::nullopt;
    }
    std::string line = Input.substr(0, end + 1);
    Input.erase(0, end + 1);
    return line;
}

bool FtpReplyBuilder::Add(std::string Line) {
    while (!Line.empty() && (Line.back() == '\n' || Line.back() == '\r')) Line.pop_back();
    // The size check runs before the append, so Text can pass MaxReplyBytes by at most one line.
    if (FReply.Text.size() > MaxReplyBytes) Fail(ERROR_INTERNET_INTERNAL_ERROR, "reply too long");
    FReply.Text += Line + "\r\n";
    bool done = false;
    if (FFirst.empty()) {
        if (!StartsWithCode(Line)) Fail(ERROR_INTERNET_INTERNAL_ERROR, "not an FTP reply: " + Line);
        FFirst = Line;
        // "230 ok" ends at once; "230-welcome" continues until "230 bye" or a bare "230".
        done = Line.size() == 3 || Line[3] != '-';
    } else if (Line.size() >= 4 && Line.compare(0, 3, FFirst, 0, 3) == 0 && Line[3] == ' ') {
        done = true;
    } else if (Line.size() == 3 && Line == FFirst.substr(0, 3)) {
        done = true;
    }
    if (done) FReply.Code = std::stoi(FFirst.substr(0, 3));
    return done;
}

std::optional<unsigned> EpsvPort(const std::string& Text) {
    size_t open = Text.find('(');
    if (open == std::string::npos || open + 4 >= Text.size()) return std::nullopt;
    char d = Text[open + 1];
    unsigned port = 0;
    char close[2] = {};
    // The delimiter is whatever follows "(". For "(|||50000|)" the format becomes "(|||%u|%1[)]"
    // and reads 50000; a missing ")" gives fewer than two fields.
    std::string format = std::string("(") + d + d + d + "%u" + d + "%1[)]";
    if (std::sscanf(Text.c_str() + open, format.c_str(), &port, close) != 2 || port == 0 || port > 65535)
        return std::nullopt;
    return port;
}

std::optional<unsigned> PasvPort(const std::string& Text) {
    // Starts after the "227 " code. The first digit must begin six numbers, as in
    // "(192,168,1,2,195,80)", which gives 195*256+80 = 50000.
    for (size_t i = 4; i < Text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(Text[i]))) continue;
        unsigned h[4], p1, p2;
        if (std::sscanf(Text.c_str() + i, "%u,%u,%u,%u,%u,%u", &h[0], &h[1], &h[2], &h[3], &p1, &p2) != 6)
            return std::nullopt;
        if (p1 > 255 || p2 > 255 || p1 * 256 + p2 == 0) return std::nullopt;
        return p1 * 256 + p2;
    }
    return std::nullopt;
}

}  // namespace vrln
