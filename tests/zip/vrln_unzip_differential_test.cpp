// vrln-unzip against Info-ZIP unzip on every archive of the test data and on archives
// made here with zip, whole and damaged: whenever vrln-unzip says success (status 0),
// it must have written every file unzip wrote, byte for byte, and nothing else. Where
// unzip gives up on a member that vrln-unzip recovers (unzip cannot decode reduced
// members, and refuses a directory whose recorded size is wrong), the member is
// compared with the original it was made from instead: the source tree for archives
// made here, the files kept next to the legacy archives.
//
// Names without the UTF-8 flag are DOS code page bytes: unzip reads them as CP437, our
// platform as CP850. Files are therefore paired by the bytes of their stored names.
#include <gtest/gtest.h>
#include <iconv.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kit/file_tree.h"
#include "kit/real_tools.h"
#include "kit/sample_data.h"
#include "testkit/testkit.h"

namespace vrln::ziptest {
namespace {

namespace fs = std::filesystem;

struct Sample {
    std::string Name;
    std::string Path;
    bool Whole;      // made by a real tool and left alone: must extract cleanly
    Tree Originals;  // relative name -> original bytes of the members, where known
};

// The stored bytes of a name that was decoded from CodePage (names that do not convert
// stay as they are).
std::string StoredName(const std::string& utf8, const char* codePage) {
    const std::unique_ptr<void, int (*)(iconv_t)> cd(::iconv_open(codePage, "UTF-8"), ::iconv_close);
    if (cd.get() == reinterpret_cast<iconv_t>(-1)) return utf8;
    std::string in = utf8, out(utf8.size() * 2 + 4, '\0');
    char* inPtr = in.data();
    char* outPtr = out.data();
    size_t inLeft = in.size(), outLeft = out.size();
    if (::iconv(cd.get(), &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) return utf8;
    out.resize(out.size() - outLeft);
    return out;
}

Tree ByStoredName(const Tree& files, const char* codePage) {
    Tree out;
    for (const auto& [name, content] : files) out.emplace(StoredName(name, codePage), content);
    return out;
}

class VrlnUnzipDifferential : public ::testing::Test {
protected:
    void SetUp() override {
        MakeTree(Dir / "src", {{"docs/readme.txt", "read me\n"},
                               {"docs/deep/er/notes.txt", std::string(5000, 'n')},
                               {"pic.bin", RandomBytes(90000, 7)},
                               {"text.txt", Repeated("the quick brown fox jumps over the lazy dog\n", 3000)},
                               {"empty.txt", ""},
                               {"emptydir/", ""}});
    }

    static std::string Repeated(const std::string& text, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) out += text;
        return out;
    }

    // The archives of the test data.
    std::vector<Sample> DataArchives() {
        std::vector<Sample> out;
        const fs::path data = VRLN_TEST_DATA_DIR;
        for (const auto& entry : fs::recursive_directory_iterator(data)) {
            if (!entry.is_regular_file() || entry.path().extension() != ".zip") continue;
            const fs::path expected = entry.path().parent_path() / "expected" / entry.path().filename();
            out.push_back({fs::relative(entry.path(), data).string(), entry.path().string(), true,
                           fs::is_directory(expected) ? ReadTree(expected.string()) : Tree{}});
        }
        return out;
    }

    // Archives made by zip from the source tree, in the forms zip writes.
    std::vector<Sample> MadeArchives() {
        const std::string src = Quote(Dir / "src");
        struct Form {
            const char* Name;
            std::string Command;  // run inside the source tree; writes ../NAME
        };
        const Form forms[] = {
            {"deflated.zip", "zip -q -r ../deflated.zip ."},
            {"stored.zip", "zip -q -r -0 ../stored.zip ."},
            {"best.zip", "zip -q -r -9 ../best.zip ."},
            {"encrypted.zip", "zip -q -r -P pw ../encrypted.zip ."},
            {"encrypted-stored.zip", "zip -q -r -0 -P pw ../encrypted-stored.zip ."},
            // Written to a pipe: sizes and CRC in data descriptors.
            {"streamed.zip", "zip -q -r - . > ../streamed.zip"},
            {"streamed-stored.zip", "zip -q -r -0 - . > ../streamed-stored.zip"},
            {"junked.zip", "zip -q -r -j ../junked.zip ."},
            {"commented.zip", "zip -q -r ../commented.zip . && echo 'a comment' | zip -q -z ../commented.zip"},
        };
        const Tree originals = ReadTree(Dir / "src");
        Tree flat;  // what -j stores: files without their folders
        for (const auto& [name, content] : originals)
            if (name.back() != '/') flat.emplace(fs::path(name).filename().string(), content);
        std::vector<Sample> out;
        for (const Form& f : forms) {
            EXPECT_EQ(Shell("cd " + src + " && " + f.Command), 0) << f.Name;
            out.push_back({f.Name, Dir / f.Name, true, std::string(f.Name) == "junked.zip" ? flat : originals});
        }
        return out;
    }

    // Damaged copies: cut at many points, single bytes flipped in every region, the end
    // record lost, a self-extractor stub in front.
    std::vector<Sample> DamagedCopies(const std::vector<Sample>& sources) {
        std::vector<Sample> out;
        fs::create_directories(Dir / "damaged");
        auto add = [&](const Sample& from, const std::string& what, const std::string& bytes) {
            const std::string name = from.Name + "." + what + ".zip";
            testkit::WriteFile(Dir / ("damaged/" + name), bytes);
            out.push_back({name, Dir / ("damaged/" + name), false, from.Originals});
        };
        for (const Sample& s : sources) {
            const std::string whole = testkit::ReadFile(s.Path);
            const size_t size = whole.size();
            for (const size_t cut : {size_t{30}, size / 4, size / 2, size * 3 / 4, size - 100, size - 22, size - 1})
                if (cut < size) add(s, "cut" + std::to_string(cut), whole.substr(0, cut));
            for (const size_t at : {size_t{14}, size_t{40}, size / 3, size / 2, size * 2 / 3, size - 60, size - 10}) {
                if (at >= size) continue;
                std::string flipped = whole;
                flipped[at] = static_cast<char>(flipped[at] ^ 0x5A);
                add(s, "flip" + std::to_string(at), flipped);
            }
            add(s, "noend", whole.substr(0, size - 22));
            add(s, "stub", std::string("#!/bin/sh\necho self-extractor\nexit 0\n") + whole);
        }
        return out;
    }

    struct Run {
        int Status;
        Tree Files;
    };

    Run Extract(const std::string& command, const std::string& into) {
        const int status = Shell(command + " -d " + Quote(into) + " </dev/null >/dev/null 2>&1");
        return {status, fs::exists(into) ? ReadTree(into) : Tree{}};
    }

    void Compare(const Sample& s, int& successes, int& beyondUnzip) {
        SCOPED_TRACE(s.Name);
        const std::string tag = std::to_string(FRun++);
        const Run reference = Extract("LC_ALL=C.UTF-8 unzip -qq -o -P pw " + Quote(s.Path), Dir / ("ref" + tag));
        const Run ours = Extract(Quote(VRLN_UNZIP_TOOL) + " -qq -o -P pw " + Quote(s.Path), Dir / ("ours" + tag));
        if (s.Whole) {
            EXPECT_EQ(ours.Status, 0) << "an intact archive must extract cleanly";
        }
        if (ours.Status != 0) return;
        ++successes;
        const Tree theirs = ByStoredName(reference.Files, "CP437");
        const Tree originals = ByStoredName(s.Originals, "CP437");
        const Tree mine = ByStoredName(ours.Files, "CP850");
        for (const auto& [name, content] : theirs) {
            const auto it = mine.find(name);
            if (it == mine.end()) ADD_FAILURE() << name << ": written by unzip, missing after status 0";
            else
                EXPECT_TRUE(it->second == content) << name << ": differs from unzip's (" << it->second.size()
                                                   << " bytes against " << content.size() << ")";
        }
        bool beyond = false;
        for (const auto& [name, content] : mine) {
            if (theirs.count(name)) continue;
            const auto original = originals.find(name);
            if (original == originals.end()) {
                ADD_FAILURE() << name << ": written by vrln-unzip only, and no original to compare with";
                continue;
            }
            EXPECT_TRUE(original->second == content) << name << ": unzip gave up, and ours differs from the original";
            beyond = true;
        }
        beyondUnzip += beyond;
        fs::remove_all(Dir / ("ref" + tag));
        fs::remove_all(Dir / ("ours" + tag));
    }

    testkit::TempDir Dir;

private:
    int FRun = 0;
};

TEST_F(VrlnUnzipDifferential, SuccessMeansTheSameFilesAsUnzip) {
    std::vector<Sample> samples = DataArchives();
    ASSERT_FALSE(samples.empty()) << "no archive found in tests/zip/data";
    const std::vector<Sample> made = MadeArchives();
    samples.insert(samples.end(), made.begin(), made.end());
    const std::vector<Sample> damaged = DamagedCopies(made);
    samples.insert(samples.end(), damaged.begin(), damaged.end());

    int successes = 0, beyondUnzip = 0;
    for (const Sample& s : samples) Compare(s, successes, beyondUnzip);
    std::cout << "[          ] " << samples.size() << " archives, status 0 for " << successes << ", of which "
              << beyondUnzip << " recovered members unzip did not\n";
}

}  // namespace
}  // namespace vrln::ziptest
