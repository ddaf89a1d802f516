// Results are honest. Test mode, recovery of descriptor members, displaced
// directories, declared sizes, write failures, ZIP64, links in the destination,
// overlapping members and the messages that name members.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <set>

#include "kit/file_tree.h"
#include "kit/real_tools.h"
#include "kit/sample_data.h"
#include "kit/updater_settings.h"
#include "kit/zip_builder.h"
#include "encoders/shrink_encoder.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "testkit/testkit.h"
#include "zip/zip_errors.h"
#include "zip/zip_reader.h"

namespace vrln::ziptest {
namespace {

namespace fs = std::filesystem;

// What a run reported, event by event.
struct Outcome {
    int Result = -1;
    std::vector<int> BadCrc;                           // indexes
    std::vector<std::pair<int, std::string>> Skipped;  // reason, name
    std::vector<std::string> Ended;                    // output paths
    std::vector<std::string> Errors;                   // OnMemberError texts
};

class Hardening : public ::testing::Test {
protected:
    std::string Archive(const std::string& name, const std::string& bytes) {
        return WriteArchive(Dir.Path(), name, bytes);
    }
    // Wires every event of Zip into an Outcome, then runs UnZip.
    Outcome Run(TZipReader& zip, const std::string& path, const std::string& dest) {
        Outcome o;
        zip.OnBadCRC = [&](TObject*, int32_t, int32_t, int index) { o.BadCrc.push_back(index); };
        zip.OnSkippingFile = [&](TObject*, TSkipReason reason, const std::string& fName, int, bool&) {
            o.Skipped.emplace_back(reason, fName);
        };
        zip.OnEndUnZip = [&](TObject*, int, const std::string& fName) { o.Ended.push_back(fName); };
        zip.OnMemberError = [&](TObject*, int, const std::string& text) { o.Errors.push_back(text); };
        zip.SetZipName(path);
        zip.SetDestDir(dest);
        o.Result = zip.UnZip();
        return o;
    }

    testkit::TempDir Dir;
};

// ---- test mode ----

TEST_F(Hardening, TestOnlyWritesNothingAndCountsGoodMembers) {
    ZipMember bad = Member("d/bad.txt", "payload");
    bad.Crc = 0x12345678;
    const std::string path =
        Archive("t.zip", BuildArchive({Member("d/", ""), Member("d/a.txt", "alpha"), bad, Member("b.txt", "beta")}));
    TZipReader zip;
    UpdaterSettings(zip);
    zip.TestOnly = true;
    const Outcome o = Run(zip, path, Dir / "never");
    EXPECT_EQ(o.Result, 3);  // the directory entry and two good files
    EXPECT_EQ(o.BadCrc, std::vector<int>{2});
    EXPECT_TRUE(o.Skipped.empty());
    EXPECT_EQ(o.Ended.size(), 2u);
    EXPECT_FALSE(testkit::Exists(Dir / "never"));
}

TEST_F(Hardening, TestOnlyAsksNoOverwriteQuestionAndLeavesExistingFiles) {
    const std::string path = Archive("t.zip", BuildArchive({Member("f.txt", "new")}));
    MakeTree(Dir / "d", {{"f.txt", "old"}});
    auto dialogs = std::make_shared<THeadlessDialogs>();
    TScopedDialogService scoped(dialogs);
    TZipReader zip;
    zip.DoAll = true;  // overwrite mode Prompt
    zip.TestOnly = true;
    bool asked = false;
    zip.OnPromptForOverwrite = [&](TObject*, bool&, int, std::string&) { asked = true; };
    const Outcome o = Run(zip, path, Dir / "d");
    EXPECT_EQ(o.Result, 1);
    EXPECT_FALSE(asked);
    EXPECT_TRUE(dialogs->Questions().empty());
    EXPECT_EQ(ReadTree(Dir / "d"), (Tree{{"f.txt", "old"}}));
}

TEST_F(Hardening, TestOnlyChecksEveryMethodAndPasswords) {
    MakeTree(Dir / "src", {{"a.txt", std::string(70000, 'a') + "end"}, {"r.bin", RandomBytes(90000, 3)}});
    for (const std::string opts : {"-0", "-6", "-6 -P pw", "-0 -P pw", "-fd -6"}) {
        const std::string zipPath = Dir / "m.zip";
        fs::remove(zipPath);
        ASSERT_EQ(Shell("cd " + Quote(Dir / "src") + " && zip -q " + opts + " " + Quote(zipPath) + " a.txt r.bin"), 0);
        TZipReader zip;
        UpdaterSettings(zip);
        zip.TestOnly = true;
        zip.Password = "pw";
        const Outcome o = Run(zip, zipPath, Dir / "out");
        EXPECT_EQ(o.Result, 2) << opts;
        EXPECT_TRUE(o.BadCrc.empty()) << opts;
        EXPECT_FALSE(testkit::Exists(Dir / "out")) << opts;

        // A wrong password is a skip, not a success.
        TZipReader wrong;
        UpdaterSettings(wrong);
        wrong.TestOnly = true;
        wrong.Password = "nope";
        const Outcome w = Run(wrong, zipPath, Dir / "out");
        if (opts.find("-P") != std::string::npos) {
            EXPECT_EQ(w.Result, 0) << opts;
            EXPECT_EQ(w.Skipped.size(), 2u) << opts;
        }
    }
}

// ---- unsupported methods ----

TEST_F(Hardening, UnsupportedMethodIsSkippedWithItsReasonAndNoFile) {
    ZipMember bz = Member("dir/odd.bin", "whatever");
    bz.Method = 12;
    auto dialogs = std::make_shared<THeadlessDialogs>();
    TScopedDialogService scoped(dialogs);
    for (bool testOnly : {false, true}) {
        TZipReader zip;
        UpdaterSettings(zip);
        zip.TestOnly = testOnly;
        const Outcome o = Run(zip, Archive("m.zip", BuildArchive({bz, Member("ok.txt", "fine")})), Dir / "out");
        EXPECT_EQ(o.Result, 1);
        EXPECT_TRUE(o.BadCrc.empty());
        ASSERT_EQ(o.Skipped.size(), 1u);
        EXPECT_EQ(o.Skipped[0].first, srUnsupportedMethod);
        EXPECT_EQ(o.Skipped[0].second, "dir\\odd.bin");
        ASSERT_EQ(o.Errors.size(), 1u);
        EXPECT_EQ(o.Errors[0], "unsupported compression method 12 (bzip2) in dir\\odd.bin");
        EXPECT_FALSE(testkit::Exists(Dir / "out/dir/odd.bin"));
    }
    EXPECT_EQ(dialogs->Questions().size(), 2u);
    EXPECT_EQ(dialogs->Questions()[0].Text, "Unknown Compression Method");
}

// The central directory's offset, from an end record without comment.
size_t CentralOffsetOf(const std::string& archive) { return ReadLe32(archive, archive.size() - 22 + 16); }

// ---- recovery scan through data descriptors ----

// Streamed archives (every member with a data descriptor) without their directory:
// every member is found, with its CRC-32 and sizes from its descriptor.
TEST_F(Hardening, RecoveryScanFindsDescriptorMembersOfEveryKind) {
    const Tree files = {{"a.txt", std::string(70000, 'a') + "end"},
                        {"d/r.bin", RandomBytes(50000, 11)},
                        {"d/empty.txt", ""},
                        {"z.txt", "last"}};
    MakeTree(Dir / "src", files);
    struct Case {
        std::string Name, Options;
    };
    const Case cases[] = {
        {"deflated", "-6"}, {"stored", "-0"}, {"encrypted deflated", "-6 -P pw"}, {"encrypted stored", "-0 -P pw"}};
    int n = 0;
    for (const Case& c : cases) {
        const std::string streamed = Dir / ("s" + std::to_string(n) + ".zip");
        // zip writing to a pipe puts sizes and CRC-32 in data descriptors.
        ASSERT_EQ(Shell("cd " + Quote(Dir / "src") + " && zip -q -r -D " + c.Options + " - a.txt d z.txt | cat > " +
                        Quote(streamed)),
                  0);
        const std::string bytes = testkit::ReadFile(streamed);
        const std::string cut = Archive("cut" + std::to_string(n) + ".zip", bytes.substr(0, CentralOffsetOf(bytes)));
        TZipReader zip;
        UpdaterSettings(zip);
        zip.IncompleteZipMode = izAssumeBad;
        zip.Password = "pw";
        const std::string dest = Dir / ("out" + std::to_string(n++));
        const Outcome o = Run(zip, cut, dest);
        EXPECT_TRUE(zip.Rebuilt()) << c.Name;
        EXPECT_EQ(o.Result, 4) << c.Name;
        EXPECT_TRUE(o.BadCrc.empty()) << c.Name;
        EXPECT_EQ(ReadTree(dest), (Tree{{"a.txt", files.at("a.txt")},
                                        {"d/", ""},
                                        {"d/r.bin", files.at("d/r.bin")},
                                        {"d/empty.txt", ""},
                                        {"z.txt", "last"}}))
            << c.Name;
    }
}

// Hand-made stored members whose descriptors have no signature, and one whose
// descriptor is missing: that one fails, the others are found around it.
TEST_F(Hardening, RecoveryScanUnsignedDescriptorsAndMembersWithoutEnd) {
    auto described = [](const std::string& name, const std::string& data, bool withDescriptor) {
        ZipMember m = Member(name, data);
        m.Flags = 8;
        m.Crc = 0;
        m.CompressedSize = 0;
        m.UncompressedSize = 0;
        // Data that itself looks like a descriptor of a shorter length must not fool the
        // scan: its CRC-32 does not match.
        if (withDescriptor) m.Descriptor = DataDescriptor::Unsigned;
        return m;
    };
    const std::string tricky = "abc" + Le32(0x11111111) + Le32(3) + Le32(3) + "tail";
    ArchiveOptions noDirectory;
    noDirectory.WithCentralDirectory = false;
    noDirectory.WithEndRecord = false;
    const std::string path =
        Archive("u.zip", BuildArchive({described("one.txt", tricky, true), described("lost.txt", "no end", false),
                                       described("two.txt", "second", true)},
                                      noDirectory));
    TZipReader zip;
    UpdaterSettings(zip);
    zip.IncompleteZipMode = izAssumeBad;
    const Outcome o = Run(zip, path, Dir / "out");
    EXPECT_EQ(o.Result, 2);
    ASSERT_EQ(o.BadCrc.size(), 1u);
    EXPECT_EQ(zip.Entry(o.BadCrc[0]).FileName(), "lost.txt");
    ASSERT_EQ(o.Errors.size(), 1u);
    EXPECT_NE(o.Errors[0].find("lost.txt"), std::string::npos);
    EXPECT_EQ(ReadTree(Dir / "out"), (Tree{{"one.txt", tricky}, {"two.txt", "second"}}));
}

// A streamed archive cut anywhere: every member reported as extracted is right, byte
// for byte, and nothing else is left on disk. Never an empty file with success.
TEST_F(Hardening, StreamedArchivesTruncatedAnywhereNeverReportWrongMembers) {
    const Tree files = {{"a.txt", std::string(3000, 'a')}, {"b.bin", RandomBytes(4000, 5)}, {"c.txt", "cc"}};
    MakeTree(Dir / "src", files);
    int membersOk = 0, membersFailed = 0;
    for (const std::string opts : {"-6", "-0"}) {
        const std::string streamed = Dir / "s.zip";
        ASSERT_EQ(Shell("cd " + Quote(Dir / "src") + " && zip -q -D " + opts + " - a.txt b.txt c.txt b.bin | cat > " +
                        Quote(streamed)),
                  0);
        const std::string bytes = testkit::ReadFile(streamed);
        for (size_t cutAt = 20; cutAt < bytes.size(); cutAt += 97) {
            const std::string dest = Dir / ("o" + opts + "-" + std::to_string(cutAt));
            TZipReader zip;
            UpdaterSettings(zip);
            zip.IncompleteZipMode = izAssumeBad;
            Outcome o;
            try {
                o = Run(zip, Archive("cut.zip", bytes.substr(0, cutAt)), dest);
            } catch (const EBadZipFile&) {
                continue;  // not even one header: nothing claimed
            }
            const Tree got = testkit::Exists(dest) ? ReadTree(dest) : Tree{};
            int filesOk = 0;
            for (const auto& [name, content] : got) {
                ASSERT_TRUE(files.count(name)) << name << " at " << cutAt;
                EXPECT_EQ(content, files.at(name)) << name << " cut at " << cutAt << " " << opts;
                ++filesOk;
            }
            EXPECT_EQ(o.Result, filesOk) << cutAt << " " << opts;
            EXPECT_EQ(static_cast<int>(o.Ended.size()), filesOk) << cutAt << " " << opts;
            membersOk += filesOk;
            membersFailed += static_cast<int>(o.BadCrc.size());
        }
    }
    // The cuts fall before, inside and after members: both outcomes were seen.
    EXPECT_GT(membersOk, 20);
    EXPECT_GT(membersFailed, 20);
}

// ---- displaced central directory ----

TEST_F(Hardening, DisplacedDirectoryIsFoundWithoutRebuilding) {
    MakeTree(Dir / "src", {{"in/f.txt", "inside"}, {"g.bin", RandomBytes(30000, 2)}});
    ASSERT_EQ(Shell("cd " + Quote(Dir / "src") + " && zip -q -r " + Quote(Dir / "plain.zip") + " ."), 0);
    const std::string plain = testkit::ReadFile(Dir / "plain.zip");
    std::string wrongOffset = plain;
    PatchLe32(wrongOffset, plain.size() - 22 + 16, static_cast<uint32_t>(CentralOffsetOf(plain) - 3));
    struct Case {
        std::string Name, Bytes;
    };
    const Case cases[] = {
        {"stub prepended with cat", RandomBytes(20000, 9) + plain},
        {"directory offset 3 bytes short", wrongOffset},
    };
    int n = 0;
    for (const Case& c : cases) {
        TZipReader zip;
        UpdaterSettings(zip);
        const std::string dest = Dir / ("out" + std::to_string(n));
        const Outcome o = Run(zip, Archive("d" + std::to_string(n++) + ".zip", c.Bytes), dest);
        EXPECT_FALSE(zip.Rebuilt()) << c.Name;
        EXPECT_EQ(o.Result, 3) << c.Name;
        EXPECT_EQ(ReadTree(dest), ReadTree(Dir / "src")) << c.Name;
    }
}

// ---- central offsets that miss their local headers ----

// Stored members with signed descriptors whose central offsets leave the descriptors
// out, as some writers record them: each offset falls short by 16 bytes per member
// before it. The local header of a member's name is found instead, but only one whose
// CRC-32 and sizes agree with its central record.
TEST_F(Hardening, OffsetsThatMissTheirHeadersAreFoundByName) {
    const std::vector<std::pair<std::string, std::string>> files = {
        {"x.txt", "decoy data"}, {"a.txt", std::string(700, 'a')}, {"b.txt", RandomBytes(5000, 4)}};
    std::vector<ZipMember> members;
    int64_t real = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        ZipMember m = Member(files[i].first, files[i].second);
        m.Descriptor = DataDescriptor::Signed;
        m.LocalOffsetOverride = real - 16 * static_cast<int64_t>(i);
        members.push_back(m);
        real += 30 + static_cast<int64_t>(m.Name.size() + m.Data.size()) + 16;
    }
    const std::string shifted = BuildArchive(members);
    const size_t lastHeader = shifted.rfind(Le32(0x04034B50));
    // The first member's local header renamed "b.txt": a header of b.txt's name at
    // the wrong place with other content, met before the right one.
    std::string decoyFirst = shifted;
    decoyFirst.replace(30, 5, "b.txt");
    // The same, and b.txt's own header no longer a header: nothing agrees with it.
    std::string decoyOnly = decoyFirst;
    decoyOnly[lastHeader + 3] = '\x05';
    struct Case {
        std::string Name, Bytes;
        Tree Extracted;
        std::vector<std::string> Failed;
    };
    const Tree all = {{"x.txt", "decoy data"}, {"a.txt", files[1].second}, {"b.txt", files[2].second}};
    const Case cases[] = {
        {"descriptors not counted", shifted, all, {}},
        {"decoy of the same name first", decoyFirst, all, {}},
        {"only a decoy of the same name", decoyOnly, {{"x.txt", "decoy data"}, {"a.txt", files[1].second}}, {"b.txt"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        TZipReader zip;
        UpdaterSettings(zip);
        const std::string dest = Dir / ("out" + std::to_string(n));
        const Outcome o = Run(zip, Archive("s" + std::to_string(n++) + ".zip", c.Bytes), dest);
        EXPECT_FALSE(zip.Rebuilt()) << c.Name;
        EXPECT_EQ(o.Result, static_cast<int>(c.Extracted.size())) << c.Name;
        EXPECT_EQ(testkit::Exists(dest) ? ReadTree(dest) : Tree{}, c.Extracted) << c.Name;
        std::vector<std::string> failed;
        for (int index : o.BadCrc) failed.push_back(zip.Entry(index).FileName());
        EXPECT_EQ(failed, c.Failed) << c.Name;
    }
}

// ---- a rebuilt directory stays marked ----

TEST_F(Hardening, RebuiltStaysTrueAfterTheRun) {
    ArchiveOptions noEnd;
    noEnd.WithEndRecord = false;
    TZipReader zip;
    UpdaterSettings(zip);
    zip.IncompleteZipMode = izAssumeBad;
    const Outcome o = Run(zip, Archive("r.zip", BuildArchive({Member("a.txt", "A")}, noEnd)), Dir / "out");
    EXPECT_EQ(o.Result, 1);
    EXPECT_TRUE(zip.Rebuilt());
    zip.OpenArchive();  // the cached directory is kept: still rebuilt
    EXPECT_TRUE(zip.Rebuilt());
}

// ---- declared sizes ----

TEST_F(Hardening, DeclaredSizesMustMatchTheData) {
    const std::string data = "forty bytes of stored data, more or less";
    ZipMember declaredLarger = Member("larger.txt", data);
    declaredLarger.UncompressedSize = 1000;  // CRC-32 and compressed size are right
    ZipMember dataLarger = Member("smaller.txt", data);
    dataLarger.UncompressedSize = 10;  // the stored data goes on past the declared size
    MakeTree(Dir / "src", {{"z.txt", std::string(100000, 'z')}});
    ASSERT_EQ(Shell("cd " + Quote(Dir / "src") + " && zip -q " + Quote(Dir / "z.zip") + " z.txt"), 0);
    std::string deflated = testkit::ReadFile(Dir / "z.zip");
    // Uncompressed size 100000 -> 90000 in both headers (at 22 in the local header).
    PatchLe32(deflated, 22, 90000);
    PatchLe32(deflated, CentralOffsetOf(deflated) + 24, 90000);

    struct Case {
        std::string Name, Bytes, Error;
    };
    const Case cases[] = {
        {"stored, declared larger", BuildArchive({declaredLarger}),
         "larger.txt: 40 bytes of data where 1000 were declared"},
        {"stored, data larger", BuildArchive({dataLarger}),
         "smaller.txt: more data than its declared size of 10 bytes"},
        {"deflated, data larger", deflated, "z.txt: more data than its declared size of 90000 bytes"},
    };
    int n = 0;
    for (const Case& c : cases) {
        TZipReader zip;
        UpdaterSettings(zip);
        const std::string dest = Dir / ("out" + std::to_string(n));
        const Outcome o = Run(zip, Archive("s" + std::to_string(n++) + ".zip", c.Bytes), dest);
        EXPECT_EQ(o.Result, 0) << c.Name;
        EXPECT_EQ(o.BadCrc.size(), 1u) << c.Name;
        EXPECT_EQ(o.Errors, std::vector<std::string>{c.Error}) << c.Name;
        EXPECT_EQ(ReadTree(dest), Tree{}) << c.Name;
    }
}

// ---- write failures ----

// Runs Body in a child process whose files may not grow beyond Limit bytes; returns
// what the child wrote to its pipe.
std::string InChildWithFileLimit(rlim_t maxBytes, const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
        const rlimit limit{maxBytes, maxBytes};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::string text;
        try {
            text = body();
        } catch (const std::exception& e) {
            text = std::string("exception: ") + e.what();
        }
        (void)!::write(fds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return out;
}

TEST_F(Hardening, WriteFailuresEndTheRunNamingTheFileForEveryMethod) {
    const std::string text = [] {
        std::string t;
        for (int i = 0; t.size() < 300000; ++i) t += "line " + std::to_string(i * 7919 % 100000) + "\n";
        return t;
    }();
    MakeTree(Dir / "src", {{"big.txt", text}});
    ASSERT_EQ(Shell("cd " + Quote(Dir / "src") + " && zip -q -0 " + Quote(Dir / "stored.zip") + " big.txt"), 0);
    ASSERT_EQ(Shell("cd " + Quote(Dir / "src") + " && zip -q -6 " + Quote(Dir / "deflated.zip") + " big.txt"), 0);
    ASSERT_EQ(Shell("cd " + Quote(Dir / "src") + " && zip -q -6 -P pw " + Quote(Dir / "encrypted.zip") + " big.txt"),
              0);
    Archive("shrunk.zip", BuildArchive({PackedMember("big.txt", 1, 0, testenc::ShrinkEncode(text), text)}));

    for (const std::string name : {"stored", "deflated", "encrypted", "shrunk"}) {
        const std::string dest = Dir / ("out-" + name);
        const std::string result = InChildWithFileLimit(100000, [&] {
            TZipReader zip;
            UpdaterSettings(zip);
            zip.Password = "pw";
            std::string events;
            zip.OnBadCRC = [&](TObject*, int32_t, int32_t, int) { events += "badcrc "; };
            zip.OnBadPassword = [&](TObject*, int, std::string&) { events += "badpassword "; };
            zip.SetZipName(Dir / (name + ".zip"));
            zip.SetDestDir(dest);
            try {
                zip.UnZip();
            } catch (const ECantWriteUCF& e) {
                return events + "ECantWriteUCF: " + e.what();
            }
            return events + "no error";
        });
        EXPECT_EQ(result, "ECantWriteUCF: cannot write " + dest + "\\big.txt: File too large") << name;
        EXPECT_FALSE(testkit::Exists(dest + "/big.txt")) << name;  // no half-written file stays
    }
}

// A full file system, as the updater meets it: a small tmpfs.
TEST_F(Hardening, FullFileSystemIsAWriteError) {
    const std::string mountPoint = Dir / "small";
    fs::create_directories(mountPoint);
    if (Shell("mount -t tmpfs -o size=1m tmpfs " + Quote(mountPoint) + " 2>/dev/null") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    MakeTree(Dir / "src", {{"r.bin", RandomBytes(3 << 20, 4)}});
    ASSERT_EQ(Shell("cd " + Quote(Dir / "src") + " && zip -q -6 " + Quote(Dir / "r.zip") + " r.bin"), 0);
    TZipReader zip;
    UpdaterSettings(zip);
    std::string message;
    try {
        Run(zip, Dir / "r.zip", mountPoint);
    } catch (const ECantWriteUCF& e) {
        message = e.what();
    }
    EXPECT_FALSE(testkit::Exists(mountPoint + "/r.bin"));
    Shell("umount " + Quote(mountPoint));
    EXPECT_EQ(message, "cannot write " + mountPoint + "\\r.bin: No space left on device");
}

// ---- ZIP64, large members, passwords of descriptor members ----

std::string PythonZip(const std::string& path, const std::string& body) {
    return "/usr/bin/python3 -c " +
           Quote("import zipfile\nz = zipfile.ZipFile('" + path + "', 'w')\n" + body + "\nz.close()\n");
}

TEST_F(Hardening, Zip64RecordsAndExtraFields) {
    // Python writes a ZIP64 extra field into local headers when asked to, and the ZIP64
    // end record and locator for more than 65,535 members.
    const std::string forced = Dir / "forced.zip";
    ASSERT_EQ(Shell(PythonZip(forced,
                              "for n in ('a.txt', 'b/c.txt'):\n"
                              "    with z.open(zipfile.ZipInfo(n), 'w', force_zip64=True) as f:\n"
                              "        f.write((n * 5000).encode())")),
              0);
    const std::string many = Dir / "many.zip";
    ASSERT_EQ(Shell(PythonZip(many,
                              "for i in range(70000):\n"
                              "    z.writestr('m/%05d' % i, str(i))")),
              0);
    for (bool rebuild : {false, true}) {
        TZipReader zip;
        UpdaterSettings(zip);
        std::string bytes = testkit::ReadFile(forced);
        if (rebuild) bytes.resize(CentralOffsetOf(bytes));  // the scan reads the local ZIP64 fields
        zip.IncompleteZipMode = izAssumeBad;
        const std::string dest = Dir / ("forced" + std::to_string(rebuild));
        const Outcome o = Run(zip, Archive("f.zip", bytes), dest);
        EXPECT_EQ(zip.Rebuilt(), rebuild);
        EXPECT_EQ(o.Result, 2);
        std::string a, c;
        for (int i = 0; i < 5000; ++i) a += "a.txt", c += "b/c.txt";
        EXPECT_EQ(ReadTree(dest), (Tree{{"a.txt", a}, {"b/", ""}, {"b/c.txt", c}}));
    }

    TZipReader zip;
    UpdaterSettings(zip);
    zip.TestOnly = true;
    const Outcome o = Run(zip, many, Dir / "many");
    EXPECT_TRUE(zip.EndRecord().Zip64);
    EXPECT_EQ(zip.EndRecord().TotalEntries, 70000u);
    EXPECT_EQ(zip.Count(), 70000);
    EXPECT_EQ(o.Result, 70000);
    EXPECT_EQ(zip.Entry(69999).FileName(), "69999");

    // A central record whose sizes and offset are in its ZIP64 extra field.
    ZipMember big = Member("x.bin", "sixty-four");
    big.Zip64 = true;
    big.CentralExtra = std::string("\x55\x54\x05\x00\x01\x00\x00\x00\x00", 9);  // the ZIP64 field comes after it
    TZipReader z2;
    UpdaterSettings(z2);
    const Outcome o2 = Run(z2, Archive("x.zip", BuildArchive({big})), Dir / "x");
    EXPECT_EQ(o2.Result, 1);
    EXPECT_EQ(z2.Entry(0).UncompressedSize, 10);
    EXPECT_EQ(ReadTree(Dir / "x"), (Tree{{"x.bin", "sixty-four"}}));
}

// 2.5 GiB of zeros compress to a few MB; its size does not fit a signed 32-bit field.
// Python's zlib deflates one MiB with a full flush, so every further MiB is the same
// bytes: the stream is built by repetition instead of compressing 2.5 GiB (which took
// zip eight seconds).
TEST_F(Hardening, MembersBetweenTwoAndFourGiBAreTestedWhole) {
    constexpr int kMebibytes = 2560;
    const std::string script =
        "import sys, zlib\n"
        "mib = bytes(1 << 20); n = int(sys.argv[1]); c = zlib.compressobj(1, zlib.DEFLATED, -15)\n"
        "first = c.compress(mib) + c.flush(zlib.Z_FULL_FLUSH)\n"
        "rest = c.compress(mib) + c.flush(zlib.Z_FULL_FLUSH)\n"
        "assert rest == c.compress(mib) + c.flush(zlib.Z_FULL_FLUSH)\n"
        "open(sys.argv[2], 'wb').write(first + rest * (n - 1) + c.flush(zlib.Z_FINISH))\n"
        "crc = 0\n"
        "for _ in range(n): crc = zlib.crc32(mib, crc)\n"
        "open(sys.argv[3], 'w').write(str(crc))\n";
    testkit::WriteFile(Dir / "zeros.py", script);
    ASSERT_EQ(Shell("/usr/bin/python3 " + Quote(Dir / "zeros.py") + " " + std::to_string(kMebibytes) + " " +
                    Quote(Dir / "zeros.deflate") + " " + Quote(Dir / "zeros.crc")),
              0);
    ZipMember m = Member("-", testkit::ReadFile(Dir / "zeros.deflate"));
    m.Method = 8;
    m.Crc = std::stoll(testkit::ReadFile(Dir / "zeros.crc"));
    m.UncompressedSize = int64_t{kMebibytes} << 20;
    const std::string path = Archive("big.zip", BuildArchive({m}));

    TZipReader zip;
    UpdaterSettings(zip);
    zip.TestOnly = true;
    const Outcome o = Run(zip, path, Dir / "never");
    EXPECT_EQ(zip.Entry(0).UncompressedSize, 2684354560);
    EXPECT_EQ(o.Result, 1);
    EXPECT_TRUE(o.BadCrc.empty());
    EXPECT_FALSE(testkit::Exists(Dir / "never"));
}

// The check byte of a member with a data descriptor is the high byte of its DOS time
// as stored; an hour of 25 is clamped for the file's date only.
TEST_F(Hardening, PasswordCheckUsesTheRawTimeOfDescriptorMembers) {
    const std::string plain = "secret member";
    const uint32_t rawTime = (25u << 11) | (7u << 5);  // 25:07:00
    const uint32_t dosDateTime = (uint32_t{(2024 - 1980) << 9 | 3 << 5 | 4} << 16) | rawTime;
    ZipMember m = Member("s.txt", plain);
    m.DosDateTime = dosDateTime;
    m.Descriptor = DataDescriptor::Signed;
    m.Password = "pw";
    TZipReader zip;
    UpdaterSettings(zip);
    zip.Password = "pw";
    const Outcome o = Run(zip, Archive("h.zip", BuildArchive({m})), Dir / "out");
    EXPECT_EQ(o.Result, 1);
    EXPECT_TRUE(o.Skipped.empty());
    EXPECT_EQ(ReadTree(Dir / "out"), (Tree{{"s.txt", plain}}));
}

// ---- links already in the destination, overlapping members ----

TEST_F(Hardening, LinksAtMemberPathsAreReplacedNeverWrittenThrough) {
    const std::string path = Archive("l.zip", BuildArchive({Member("f.txt", "member"), Member("d/g.txt", "gee")}));
    struct Case {
        std::string Name;
        TUZOverwriteMode Mode;
        bool Dangling;
        bool Replaced;  // else skipped as existing
    };
    const Case cases[] = {
        {"always, link to a file outside", TUZOverwriteMode::Always, false, true},
        {"always, dangling link", TUZOverwriteMode::Always, true, true},
        {"prompt answered yes", TUZOverwriteMode::Prompt, false, true},
        {"never, link to a file outside", TUZOverwriteMode::Never, false, false},
        {"never, dangling link", TUZOverwriteMode::Never, true, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string box = Dir / ("box" + std::to_string(n++));
        MakeTree(box, {{"outside/victim.txt", "precious"}, {"dest/d/", ""}});
        const std::string target = c.Dangling ? box + "/outside/nothing.txt" : box + "/outside/victim.txt";
        fs::create_symlink(target, box + "/dest/f.txt");
        fs::create_symlink(target, box + "/dest/d/g.txt");
        TZipReader zip;
        zip.DoAll = true;
        zip.RecreateDirs = true;
        zip.OverwriteMode = c.Mode;
        zip.OnPromptForOverwrite = [](TObject*, bool& overWriteIt, int, std::string&) { overWriteIt = true; };
        const Outcome o = Run(zip, path, box + "/dest");
        EXPECT_EQ(o.Result, c.Replaced ? 2 : 0) << c.Name;
        EXPECT_EQ(testkit::ReadFile(box + "/outside/victim.txt"), "precious") << c.Name;
        EXPECT_FALSE(testkit::Exists(box + "/outside/nothing.txt")) << c.Name;
        for (const std::string member : {"/dest/f.txt", "/dest/d/g.txt"}) {
            EXPECT_EQ(fs::is_symlink(box + member), !c.Replaced) << c.Name << member;
            if (c.Replaced) {
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(box + member))) << c.Name << member;
            }
        }
        if (c.Replaced) {
            EXPECT_EQ(testkit::ReadFile(box + "/dest/f.txt"), "member") << c.Name;
        }
    }
}

// Folders the user linked inside the destination are followed (archives cannot make
// links here); an existing regular file is replaced, not written through a hard link.
TEST_F(Hardening, FolderLinksAreFollowedAndHardLinksKeepTheirContents) {
    MakeTree(Dir.Path(), {{"real/", ""}, {"dest/", ""}, {"keep.txt", "old"}});
    fs::create_directory_symlink(Dir / "real", Dir / "dest/linked");
    fs::create_hard_link(Dir / "keep.txt", Dir / "dest/h.txt");
    const std::string path =
        Archive("f.zip", BuildArchive({Member("linked/in.txt", "via link"), Member("h.txt", "new")}));
    TZipReader zip;
    UpdaterSettings(zip);
    const Outcome o = Run(zip, path, Dir / "dest");
    EXPECT_EQ(o.Result, 2);
    EXPECT_EQ(testkit::ReadFile(Dir / "real/in.txt"), "via link");
    EXPECT_EQ(testkit::ReadFile(Dir / "dest/h.txt"), "new");
    EXPECT_EQ(testkit::ReadFile(Dir / "keep.txt"), "old");
}

// A member whose data holds another member's local header: the same bytes would be
// expanded again and again (a non-recursive zip bomb).
TEST_F(Hardening, OverlappingMembersAreRefused) {
    const std::string inner = BuildArchive({Member("b.txt", std::string(1000, 'b'))}, ArchiveOptions{{}, false, false});
    ZipMember a = Member("a.txt", inner + std::string(500, 'a'));
    ZipMember b = Member("b.txt", std::string(1000, 'b'));
    b.LocalOffsetOverride = 30 + 5;  // a's data starts after its 30-byte header and name
    // Only the central records matter; b's own local copy is dropped from the archive.
    std::string bytes = BuildArchive({a, b});
    TZipReader zip;
    UpdaterSettings(zip);
    try {
        Run(zip, Archive("bomb.zip", bytes), Dir / "out");
        ADD_FAILURE() << "no exception";
    } catch (const EBadZipFile& e) {
        EXPECT_NE(std::string(e.what()).find("overlapping members (possible zip bomb)"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(testkit::Exists(Dir / "out/a.txt"));

    // Two records naming the very same local header are not an overlap: the directory
    // is rebuilt from the local headers as before.
    ZipMember again = Member("a2.txt", "x");
    again.LocalOffsetOverride = 0;
    TZipReader same;
    UpdaterSettings(same);
    EXPECT_NO_THROW(Run(same, Archive("same.zip", BuildArchive({Member("a.txt", "A"), again})), Dir / "same"));
    EXPECT_TRUE(same.Rebuilt());
}

// ---- messages name the member and the reason ----

TEST_F(Hardening, MessagesNameTheMemberAndTheReason) {
    ZipMember bad = Member("bad.txt", "payload");
    bad.Crc = 0x12345678;
    const std::string path = Archive("msg.zip", BuildArchive({Member("taken", "t"), bad}));
    MakeTree(Dir / "out", {{"taken/", ""}});  // a folder where a file should go
    TZipReader zip;
    UpdaterSettings(zip);
    const Outcome o = Run(zip, path, Dir / "out");
    EXPECT_EQ(o.Result, 0);
    char crc[80];
    std::snprintf(crc, sizeof crc, "bad.txt: bad CRC %08x (should be 12345678)", CrcOf("payload"));
    EXPECT_EQ(o.Errors, (std::vector<std::string>{"cannot create " + Dir / "out" + "\\taken: Is a directory", crc}));
    ASSERT_EQ(o.Skipped.size(), 1u);
    EXPECT_EQ(o.Skipped[0].first, srCreateError);
    EXPECT_EQ(o.BadCrc, std::vector<int>{1});
    EXPECT_EQ(ReadTree(Dir / "out"), (Tree{{"taken/", ""}}));
}

// ---- atomic members ----

// What a folder holds besides the given names: temporary files left behind.
std::vector<std::string> Leftovers(const std::string& folder, const std::set<std::string>& expected) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        if (!expected.count(e.path().filename().string())) out.push_back(e.path().filename().string());
    return out;
}

TEST_F(Hardening, AFailedMemberNeverReplacesAGoodFile) {
    ZipMember bad = Member("f.txt", "broken replacement");
    bad.Crc = 0x12345678;
    ZipMember cut = Member("g.txt", std::string(40000, 'g'));
    cut.CompressedSize = cut.UncompressedSize = 900000;  // the archive ends inside it
    const std::string path = Archive("a.zip", BuildArchive({bad, cut}));
    MakeTree(Dir / "out", {{"f.txt", "good"}, {"g.txt", "good too"}});
    TZipReader zip;
    UpdaterSettings(zip);
    const Outcome o = Run(zip, path, Dir / "out");
    EXPECT_EQ(o.Result, 0);
    EXPECT_EQ(o.BadCrc.size(), 2u);
    EXPECT_EQ(ReadTree(Dir / "out"), (Tree{{"f.txt", "good"}, {"g.txt", "good too"}}));
}

// A run killed in the middle of a member leaves the file under the member's name as it
// was; at most a temporary file that says what it is can stay behind.
TEST_F(Hardening, AKilledRunNeverLeavesAHalfWrittenFile) {
    MakeTree(Dir / "src", {{"big.bin", RandomBytes(400000, 8)}});
    ASSERT_EQ(Shell("cd " + Quote(Dir / "src") + " && zip -q -0 " + Quote(Dir / "k.zip") + " big.bin"), 0);
    MakeTree(Dir / "out", {{"big.bin", "the old version"}});
    const pid_t pid = ::fork();
    if (pid == 0) {
        TZipReader zip;
        UpdaterSettings(zip);
        zip.OnFilePercentDone = [](TObject*, int percent) {
            if (percent >= 50) ::raise(SIGKILL);
        };
        zip.SetZipName(Dir / "k.zip");
        zip.SetDestDir(Dir / "out");
        zip.UnZip();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(testkit::ReadFile(Dir / "out/big.bin"), "the old version");
    // Where the file system has unnamed files (tmpfs, ext4...) nothing at all is left.
    for (const std::string& left : Leftovers(Dir / "out", {"big.bin"}))
        EXPECT_EQ(left.rfind(".big.bin.vrln-tmp-", 0), 0u) << left;
}

// What killed runs left is removed by the next run writing into that folder, unless a
// live writer holds it; names that only look similar stay.
TEST_F(Hardening, TemporaryFilesOfKilledRunsAreRemoved) {
    const std::string path = Archive("a.zip", BuildArchive({Member("f.txt", "new")}));
    const std::string out = Dir / "out";
    MakeTree(out, {{".f.txt.vrln-tmp-123-4", "dead"},
                   {".g.txt.vrln-tmp-99-1", "held"},
                   {".f.txt.vrln-tmp-123", "look-alike"},
                   {".vrln-tmp-5-6", "look-alike"},
                   {"f.txt.vrln-tmp-1-2", "look-alike"}});
    const int held = ::open((out + "/.g.txt.vrln-tmp-99-1").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    TZipReader zip;
    UpdaterSettings(zip);
    EXPECT_EQ(Run(zip, path, out).Result, 1);
    ::close(held);
    EXPECT_EQ(ReadTree(out), (Tree{{"f.txt", "new"},
                                   {".g.txt.vrln-tmp-99-1", "held"},
                                   {".f.txt.vrln-tmp-123", "look-alike"},
                                   {".vrln-tmp-5-6", "look-alike"},
                                   {"f.txt.vrln-tmp-1-2", "look-alike"}}));
}

// A member of a split set whose data would go on past the last part fails alone.
TEST_F(Hardening, SplitSetMemberRunningPastTheLastPartFailsAlone) {
    MakeTree(Dir / "src", {{"a.bin", RandomBytes(100000, 1)}, {"z.bin", RandomBytes(90000, 2)}});
    ASSERT_EQ(Shell("cd " + Quote(Dir / "src") + " && zip -q -0 -s 64k " + Quote(Dir / "set.zip") + " a.bin z.bin"), 0);
    std::string last = testkit::ReadFile(Dir / "set.zip");
    // The last central record is z.bin's: its compressed size (at 20) grows by 100000.
    const size_t record = last.rfind(std::string("PK\x01\x02", 4));
    ASSERT_NE(record, std::string::npos);
    PatchLe32(last, record + 20, ReadLe32(last, record + 20) + 100000);
    testkit::WriteFile(Dir / "set.zip", last);
    TZipReader zip;
    UpdaterSettings(zip);
    const Outcome o = Run(zip, Dir / "set.zip", Dir / "out");
    EXPECT_EQ(o.Result, 1);
    ASSERT_EQ(o.Errors.size(), 1u);
    EXPECT_EQ(o.Errors[0], "z.bin: the archive ends inside the member's data");
    EXPECT_EQ(ReadTree(Dir / "out"), (Tree{{"a.bin", RandomBytes(100000, 1)}}));
}

}  // namespace
}  // namespace vrln::ziptest
