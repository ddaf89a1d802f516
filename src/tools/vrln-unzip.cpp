// vrln-unzip: the zip reader on the command line, in the manner of the usual unzip tools.
//
//   vrln-unzip -l ARCHIVE                 list the members
//   vrln-unzip -t ARCHIVE                 test every member's CRC-32, leaving no file
//   vrln-unzip [-o|-n] [-j] [-q] [-P PASSWORD] [-d DIR] ARCHIVE [PATTERN...]
//
// Paths on the command line are native; they are made absolute, which the platform
// layer takes as native paths. Patterns use "/" or "\" between folders. An archive
// without an end record is read by rebuilding its directory from the local headers.
// Exit status: 0 when every selected member was extracted (or tested) correctly, 1 when
// some member failed, 2 when the archive could not be read or the command was wrong.
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/winpath.h"
#include "zip/zip_errors.h"
#include "zip/zip_reader.h"

using namespace vrln;

namespace {

const char* const Program = "vrln-unzip";

struct Options {
    enum class Action { Extract, List, Test } Action = Action::Extract;
    TUZOverwriteMode Overwrite = TUZOverwriteMode::Prompt;
    bool JunkPaths = false;
    bool Quiet = false;
    bool HavePassword = false;
    std::string Password;
    std::string DestDir;
    std::string Archive;
    std::vector<std::string> Patterns;
};

[[noreturn]] void Usage(const std::string& Problem) {
    if (!Problem.empty()) std::cerr << Program << ": " << Problem << "\n";
    std::cerr << "usage: " << Program << " -l ARCHIVE\n"
              << "       " << Program << " -t [-P PASSWORD] ARCHIVE\n"
              << "       " << Program << " [-o|-n] [-j] [-q] [-P PASSWORD] [-d DIR] ARCHIVE [PATTERN...]\n";
    std::exit(2);
}

Options ParseArguments(int argc, char** argv) {
    Options o;
    int i = 1;
    auto value = [&](const std::string& flag) -> std::string {
        if (i + 1 >= argc) Usage(flag + " needs a value");
        return argv[++i];
    };
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (a.size() < 2 || a[0] != '-') break;
        if (a == "-l") o.Action = Options::Action::List;
        else if (a == "-t") o.Action = Options::Action::Test;
        else if (a == "-o") o.Overwrite = TUZOverwriteMode::Always;
        else if (a == "-n") o.Overwrite = TUZOverwriteMode::Never;
        else if (a == "-j") o.JunkPaths = true;
        else if (a == "-q") o.Quiet = true;
        else if (a == "-P") {
            o.Password = value(a);
            o.HavePassword = true;
        } else if (a == "-d") o.DestDir = value(a);
        else Usage("unknown option " + a);
    }
    if (i >= argc) Usage("no archive given");
    o.Archive = argv[i++];
    for (; i < argc; ++i) o.Patterns.push_back(argv[i]);
    return o;
}

// Native path made absolute, so that the platform layer reads it as native.
std::string NativeArgument(const std::string& Path) {
    if (!Path.empty() && Path[0] == '/') return Path;
    std::error_code ec;
    std::string absolute = (std::filesystem::current_path(ec) / Path).lexically_normal().string();
    if (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
    return absolute;
}

// Member names are kept with backslashes; show them the Unix way.
std::string Shown(std::string Name) {
    std::replace(Name.begin(), Name.end(), '\\', '/');
    return Name;
}

std::string MethodName(uint16_t Method) {
    switch (Method) {
        case 0: return "Stored";
        case 1: return "Shrunk";
        case 2:
        case 3:
        case 4:
        case 5: return "Reduce" + std::to_string(Method - 1);
        case 6: return "Implode";
        case 8: return "Deflate";
        default: return "Unk:" + std::to_string(Method);
    }
}

std::string DosDateText(uint32_t DateTime) {
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", 1980 + (DateTime >> 25), (DateTime >> 21) & 15,
                  (DateTime >> 16) & 31, (DateTime >> 11) & 31, (DateTime >> 5) & 63);
    return text;
}

// Headless dialogs that also tell the user what the reader would have shown.
class ConsoleDialogs : public THeadlessDialogs {
public:
    TDialogAnswer Ask(const TDialogQuestion& Question) override {
        if (Question.Kind == TDialogKind::dkMessage)
            std::cerr << Program << ": " << (Question.Title.empty() ? "" : Question.Title + ": ") << Question.Text << "\n";
        return THeadlessDialogs::Ask(Question);
    }
};

std::string ReadSecret(const std::string& Prompt) {
    std::cerr << Prompt << std::flush;
    termios old{};
    const bool terminal = ::tcgetattr(STDIN_FILENO, &old) == 0;
    if (terminal) {
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (terminal) ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
    std::cerr << "\n";
    return line;
}

class ProgressBar {
public:
    explicit ProgressBar(bool Enabled) : FEnabled(Enabled) {}
    ~ProgressBar() { Clear(); }

    void Show(int Percent) {
        if (!FEnabled || Percent == FShown) return;
        FShown = Percent;
        const int filled = Percent * Width / 100;
        std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(filled, '#').c_str(), std::string(Width - filled, ' ').c_str(),
                     Percent);
        std::fflush(stderr);
    }
    // Removes the bar before a message line is written.
    void Clear() {
        if (!FEnabled || FShown < 0) return;
        std::fprintf(stderr, "\r%*s\r", Width + 7, "");
        std::fflush(stderr);
        FShown = -1;
    }

private:
    static constexpr int Width = 40;
    bool FEnabled;
    int FShown = -1;
};

int List(TZipReader& Zip) {
    std::printf("%10s %10s %-8s %-16s %-8s  %s\n", "Length", "Compressed", "Method", "Date", "CRC-32", "Name");
    int64_t total = 0, totalCompressed = 0;
    for (int i = 0; i < Zip.Count(); ++i) {
        const TZipHeaderInfo& m = Zip.Entry(i);
        std::printf("%10d %10d %-8s %-16s %08x  %s\n", m.UncompressedSize, m.CompressedSize,
                    MethodName(m.CompressionMethod).c_str(), DosDateText(m.DateTime).c_str(), m.CRC32,
                    Shown(m.Directory() + m.FileName()).c_str());
        total += m.UncompressedSize;
        totalCompressed += m.CompressedSize;
    }
    std::printf("%10lld %10lld %-8s %-16s %-8s  %d files\n", static_cast<long long>(total),
                static_cast<long long>(totalCompressed), "", "", "", Zip.Count());
    return 0;
}

class TempFolder {
public:
    TempFolder() {
        // TMPDIR when set, else memory-backed /dev/shm when there is one.
        const char* tmp = std::getenv("TMPDIR");
        std::error_code ec;
        const std::string base = tmp && *tmp ? tmp : std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : "/tmp";
        std::string pattern = base + "/vrln-unzip-XXXXXX";
        if (::mkdtemp(pattern.data())) FPath = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        if (!FPath.empty()) std::filesystem::remove_all(FPath, ec);
    }
    const std::string& Path() const { return FPath; }

private:
    std::string FPath;
};

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseArguments(argc, argv);
    SetDialogService(std::make_shared<ConsoleDialogs>());

    const std::string archive = NativeArgument(options.Archive);
    TZipReader zip;
    zip.DoProcessMessages = false;
    // No end record: read what the local headers describe.
    zip.OnInCompleteZip = [](TObject*, TIncompleteZipMode& Mode) { Mode = izAssumeBad; };

    ProgressBar bar(::isatty(STDERR_FILENO) && !options.Quiet);
    int failures = 0;
    const bool testing = options.Action == Options::Action::Test;
    auto note = [&](const std::string& Line) {
        bar.Clear();
        std::cerr << Line << "\n";
    };

    try {
        zip.SetZipName(archive);
        zip.ReadArchive();
        zip.OpenArchive();
        if (zip.Rebuilt()) note(std::string(Program) + ": " + options.Archive + ": directory damaged or missing; rebuilt from the local headers");
        if (options.Action == Options::Action::List) {
            const int rc = List(zip);
            zip.CloseArchive();
            return rc;
        }

        TempFolder scratch;
        if (testing) {
            if (scratch.Path().empty()) {
                note(std::string(Program) + ": cannot create a scratch folder");
                return 2;
            }
            // Each member is decoded into the same scratch file, deleted afterwards.
            zip.SetDestDir(scratch.Path());
            zip.RecreateDirs = false;
            zip.OverwriteMode = TUZOverwriteMode::Always;
            zip.RetainAttributes = false;
            zip.ReplaceReadOnly = true;
            zip.DoAll = true;
            zip.OnStartUnZip = [&](TObject*, int, std::string& FName, bool&) { FName = scratch.Path() + "/member"; };
        } else {
            zip.SetDestDir(NativeArgument(options.DestDir.empty() ? "." : options.DestDir));
            zip.RecreateDirs = !options.JunkPaths;
            zip.OverwriteMode = options.Overwrite;
            zip.ReplaceReadOnly = options.Overwrite == TUZOverwriteMode::Always;
            zip.DoAll = options.Patterns.empty();
            for (std::string p : options.Patterns) {
                std::replace(p.begin(), p.end(), '/', '\\');
                zip.FilesList.push_back(p);
            }
        }
        zip.Password = options.Password;

        const bool interactive = ::isatty(STDIN_FILENO);
        zip.OnPromptForOverwrite = [&](TObject*, bool& OverWriteIt, int, std::string& FName) {
            if (!interactive) return;
            bar.Clear();
            std::cerr << "replace " << FName << "? [y/N] " << std::flush;
            std::string answer;
            std::getline(std::cin, answer);
            OverWriteIt = !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
        };
        int passwordQuestions = 0;
        zip.OnBadPassword = [&](TObject* Sender, int Index, std::string& NewPassword) {
            if (!interactive || options.HavePassword || passwordQuestions >= 3) return;
            ++passwordQuestions;
            bar.Clear();
            NewPassword = ReadSecret("password for " + Shown(static_cast<TZipReader*>(Sender)->EntryFileName(Index)) + ": ");
        };
        zip.OnEndUnZip = [&](TObject*, int, const std::string& FName) {
            passwordQuestions = 0;
            if (options.Quiet) return;
            bar.Clear();
            if (testing) return;
            std::cout << "  extracted: " << ToNativePath(FName) << "\n";
        };
        zip.OnSkippingFile = [&](TObject*, TSkipReason Reason, const std::string& FName, int, bool&) {
            ++failures;
            passwordQuestions = 0;
            switch (Reason) {
                case srBadPassword: note("skipping: " + Shown(FName) + "  incorrect password"); break;
                case srNoOverwrite: note("skipping: " + ToNativePath(FName) + "  already exists"); break;
                case srCreateError: note("error: cannot create " + ToNativePath(FName)); break;
            }
        };
        zip.OnBadCRC = [&](TObject* Sender, int32_t Calc, int32_t Stored, int Index) {
            ++failures;
            char text[64];
            std::snprintf(text, sizeof text, "  bad CRC %08x  (should be %08x)", static_cast<uint32_t>(Calc),
                          static_cast<uint32_t>(Stored));
            const TZipHeaderInfo& m = static_cast<TZipReader*>(Sender)->Entry(Index);
            note("error: " + Shown(m.Directory() + m.FileName()) + text);
        };
        zip.OnTotalPercentDone = [&](TObject*, int Percent) { bar.Show(Percent); };

        const int extracted = zip.UnZip();
        bar.Clear();
        if (testing) {
            if (failures == 0) std::cout << "No errors detected in compressed data of " << options.Archive << ".\n";
            else std::cout << failures << " member(s) failed the test in " << options.Archive << ".\n";
        } else if (!options.Quiet) {
            std::cout << extracted << " member(s) extracted, " << failures << " failed.\n";
        }
    } catch (const std::exception& e) {
        bar.Clear();
        std::cerr << Program << ": " << options.Archive << ": " << e.what() << "\n";
        return 2;
    }
    return failures == 0 ? 0 : 1;
}
