/*
 * Runs external programs through the shell and reads back what they wrote, so tests get deflate
 * streams and zip archives made by real tools. Each helper works in its own TempDir.
 */
#include "real_tools.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "archive_reader.h"
#include "testkit/testkit.h"

namespace vrln::ziptest {

int Shell(const std::string& Command) {
    const int status = std::system(Command.c_str());
    // A failed spawn (-1) and a child killed by a signal both give -1; otherwise the child's exit
    // code is returned.
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::string Quote(const std::string& Text) {
    std::string out = "'";
    // Each single quote becomes '\'' (close the quote, add an escaped quote, reopen), so it's
    // becomes 'it'\''s'.
    for (char c : Text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string PythonDeflate(const std::string& Data, int Level, int Strategy, int WindowBits, int MemLevel) {
    testkit::TempDir dir;
    testkit::WriteFile(dir / "in", Data);
    // A negative window-bits value makes zlib write raw deflate with no header or checksum.
    // compress followed by flush gives the complete stream.
    const std::string script = "import sys,zlib; d=open(sys.argv[1],'rb').read(); c=zlib.compressobj(" +
                               std::to_string(Level) + ", zlib.DEFLATED, -" + std::to_string(WindowBits) + ", " +
                               std::to_string(MemLevel) + ", " + std::to_string(Strategy) +
                               "); open(sys.argv[2],'wb').write(c.compress(d)+c.flush())";
    const std::string command =
        "/usr/bin/python3 -c \"" + script + "\" " + Quote(dir / "in") + " " + Quote(dir / "out");
    EXPECT_EQ(Shell(command), 0) << command;
    return testkit::ReadFile(dir / "out");
}

ZipMember ZipSingleFile(const std::string& Content, const std::string& Options) {
    testkit::TempDir dir;
    testkit::WriteFile(dir / "member.bin", Content);
    // Options go in unquoted, so they split into separate words. -X keeps zip from storing extra
    // file attributes.
    const std::string command = "cd " + Quote(dir.Path()) + " && zip -q -X " + Options + " a.zip member.bin";
    EXPECT_EQ(Shell(command), 0) << command;
    const std::vector<ZipMember> members = ReadArchiveMembers(dir / "a.zip");
    if (members.size() != 1) throw std::runtime_error("zip wrote " + std::to_string(members.size()) + " members");
    return members[0];
}

}  // namespace vrln::ziptest
