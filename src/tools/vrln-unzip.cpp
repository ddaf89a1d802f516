// vrln-unzip: the zip reader on the command line, in the manner of Info-ZIP unzip.
//
//   vrln-unzip -l|-v ARCHIVE [PATTERN...] [-x PATTERN...]   list the members (-v: verbosely)
//   vrln-unzip -t ARCHIVE [PATTERN...]                      test every member's CRC-32, writing nothing
//   vrln-unzip -p ARCHIVE [PATTERN...]                      members' data to standard output
//   vrln-unzip [-o|-n] [-u|-f] [-j] [-q] [-C] [-P PASSWORD] [-d DIR] ARCHIVE [PATTERN...]
//   vrln-unzip -v | --version
//
// Options may come before or after the archive (unzip_options.h). Paths on the command
// line are native; they are made absolute, which the platform layer takes as native
// paths. Names from the archive are printed through TerminalSafe, so a hostile name
// cannot forge output lines or drive the terminal. The exit status follows unzip's
// codes (run_tally.h) and is 0 only when every member asked for is on disk (or tested)
// byte for byte. Questions (replace a file?) go through the platform's dialog service:
// on a terminal they are asked there, without one they get the safe default answer.
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/stream.h"
#include "platform/winpath.h"
#include "unzip/member_listing.h"
#include "unzip/member_patterns.h"
#include "unzip/run_tally.h"
#include "unzip/terminal_text.h"
#include "unzip/unzip_options.h"
#include "zip/zip_errors.h"
#include "zip/zip_reader.h"

using namespace vrln;

namespace {

const char* const kProgram = "vrln-unzip";
const char* const kNotAZipText = "Not a valid zip file!";

// ---- interruption ----

// SIGINT or SIGTERM arrived; the run stops at the next event of the reader.
VRLN_DECLARE_EXCEPTION(EInterrupted, Exception);

volatile std::sig_atomic_t GSignal = 0;

void NoteSignal(int signal) { GSignal = signal; }

// No SA_RESTART, so that a prompt waiting for input returns; SA_RESETHAND, so that a
// second signal still ends a run that does not come back to an event.
void InstallSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = NoteSignal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

void ThrowIfInterrupted() {
    if (GSignal != 0) throw EInterrupted("interrupted");
}

// ---- text ----

// Native path made absolute, so that the platform layer reads it as native.
std::string NativeArgument(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    std::error_code ec;
    std::string absolute = (std::filesystem::current_path(ec) / path).lexically_normal().string();
    if (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
    return absolute;
}

// ---- terminal ----

bool InputIsTerminal() { return ::isatty(STDIN_FILENO) != 0; }

// One line from standard input; an interruption while waiting ends the run.
std::string ReadAnswer() {
    std::string line;
    if (!std::getline(std::cin, line)) std::cin.clear();
    ThrowIfInterrupted();
    return line;
}

std::string ReadSecret(const std::string& prompt) {
    std::cerr << prompt << std::flush;
    termios old{};
    const bool terminal = ::tcgetattr(STDIN_FILENO, &old) == 0;
    if (terminal) {
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    if (!std::getline(std::cin, line)) std::cin.clear();
    if (terminal) ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
    std::cerr << "\n";
    ThrowIfInterrupted();
    return line;
}

class ProgressBar {
public:
    explicit ProgressBar(bool enabled) : FEnabled(enabled) {}
    ~ProgressBar() { Clear(); }

    void Show(int percent) {
        if (!FEnabled || percent == FShown) return;
        FShown = percent;
        const int filled = percent * kWidth / 100;
        std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(filled, '#').c_str(),
                     std::string(kWidth - filled, ' ').c_str(), percent);
        std::fflush(stderr);
    }
    // Removes the bar before a message line is written.
    void Clear() {
        if (!FEnabled || FShown < 0) return;
        std::fprintf(stderr, "\r%*s\r", kWidth + 7, "");
        std::fflush(stderr);
        FShown = -1;
    }

private:
    static constexpr int kWidth = 40;
    bool FEnabled;
    int FShown = -1;
};

// The dialog service of the tool: messages are printed; a question with a choice is
// asked on the terminal when there is one, and otherwise gets its default answer, as
// the headless service gives it.
class ConsoleDialogs : public THeadlessDialogs {
public:
    ConsoleDialogs(bool interactive, ProgressBar& bar) : FInteractive(interactive), FBar(bar) {}

    TDialogAnswer Ask(const TDialogQuestion& question) override {
        if (question.Kind != TDialogKind::dkMessage) return THeadlessDialogs::Ask(question);
        FBar.Clear();
        const std::string text = TerminalSafe(question.Text);
        if (question.Buttons.size() < 2) {
            std::cerr << kProgram << ": " << (question.Title.empty() ? "" : TerminalSafe(question.Title) + ": ") << text
                      << "\n";
            return THeadlessDialogs::Ask(question);
        }
        if (!FInteractive) return THeadlessDialogs::Ask(question);
        std::cerr << text << " [y]es, [n]o: " << std::flush;
        const std::string answer = ReadAnswer();
        const bool yes = !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
        const bool no = !answer.empty() && (answer[0] == 'n' || answer[0] == 'N');
        if (yes && !question.CaptionOf(IDYES).empty()) return TDialogAnswer::Button(IDYES);
        if (no && !question.CaptionOf(IDNO).empty()) return TDialogAnswer::Button(IDNO);
        return TDialogAnswer::Button(question.DefaultResult);
    }

private:
    bool FInteractive;
    ProgressBar& FBar;
};

// ---- the run ----

class UnzipRun {
public:
    explicit UnzipRun(const TUnzipOptions& options)
        : FOptions(options),
          FPatterns(options.Patterns, options.Excluded, options.CaseInsensitive),
          FInteractive(InputIsTerminal()),
          FBar(::isatty(STDERR_FILENO) && options.Quiet == 0 && !Piping()) {}

    int Run();

private:
    bool Testing() const { return FOptions.Action == TUnzipOptions::TAction::Test; }
    bool Piping() const { return FOptions.Action == TUnzipOptions::TAction::Pipe; }
    bool Freshening() const { return FOptions.Refresh == TUnzipOptions::TRefresh::Freshen; }
    // -u and -f: a member whose file is there and not older is not wanted, nor under -f
    // one that has no file.
    bool UpToDate(int index, const std::string& outputPath);
    void Note(const std::string& line) {
        FBar.Clear();
        std::cerr << line << "\n";
    }
    std::string ShownName(int index) { return TerminalSafe(UnixName(FZip.Entry(index))); }
    std::string UsersWords(std::string text, int index);
    std::string ReaderWords(int index, const std::string& fallback);

    int OpenArchive();
    void Select();
    int List();
    int Extract();
    void InstallEvents();
    void CheckFolders();
    int Finish();

    const TUnzipOptions& FOptions;
    TMemberPatterns FPatterns;
    bool FInteractive;
    ProgressBar FBar;
    TZipReader FZip;
    TRunTally FTally;
    std::vector<bool> FAsked;
    std::vector<bool> FDeclinedByUser;
    std::string FMemberError;  // the reader's words for the member that is failing
    int FMemberIndex = -1;     // the member being extracted, and its path in the reader's form
    std::string FOutputPath;
    int FPasswordQuestions = 0;
};

// 0 when the archive is open, else the exit status.
int UnzipRun::OpenArchive() {
    const std::string archive = NativeArgument(FOptions.Archive);
    struct stat info {};
    if (::stat(archive.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        Note(std::string(kProgram) + ": cannot find or open " + FOptions.Archive);
        return UnzipStatus::NotAZip;
    }
    FZip.DoProcessMessages = false;
    // No end record: read what the local headers describe.
    FZip.OnInCompleteZip = [](TObject*, TIncompleteZipMode& mode) { mode = izAssumeBad; };
    try {
        FZip.SetZipName(archive);
        FZip.ReadArchive();
        FZip.OpenArchive();
    } catch (const EBadZipFile& e) {
        Note(std::string(kProgram) + ": " + FOptions.Archive + ": " + TerminalSafe(e.what()));
        return std::string(e.what()) == kNotAZipText ? UnzipStatus::NotAZip : UnzipStatus::SevereFormatError;
    } catch (const std::exception& e) {
        Note(std::string(kProgram) + ": " + FOptions.Archive + ": " + TerminalSafe(e.what()));
        return UnzipStatus::NotAZip;
    }
    if (FZip.Rebuilt()) {
        FTally.SetRebuilt();
        Note(std::string(kProgram) + ": " + FOptions.Archive +
             ": warning: directory damaged or missing; rebuilt from the local headers");
    }
    return 0;
}

// Decides which members the run asks for.
void UnzipRun::Select() {
    const int count = FZip.Count();
    FAsked.assign(count, false);
    FDeclinedByUser.assign(count, false);
    for (int i = 0; i < count; ++i) {
        const TZipHeaderInfo& m = FZip.Entry(i);
        if (!FPatterns.Selects(UnixName(m))) continue;
        // Folder entries are listed, and made only when extracting files with folders
        // (freshening makes no new file, so no new folder either).
        const bool folder = m.FileName().empty();
        if (folder && (Testing() || Piping() || Freshening() || FOptions.JunkPaths)) continue;
        FAsked[i] = true;
        FTally.Ask(i, folder);
    }
    const std::vector<std::string> unmatched = FPatterns.Unmatched();
    for (const std::string& p : unmatched) Note("caution: filename not matched:  " + TerminalSafe(p));
    for (const std::string& p : FPatterns.UnmatchedExcluded())
        Note("caution: excluded filename not matched:  " + TerminalSafe(p));
    if (!unmatched.empty() || (!FPatterns.Empty() && count > 0 && FTally.Asked() == 0)) FTally.SetNoMatch();
}

bool UnzipRun::UpToDate(int index, const std::string& outputPath) {
    if (FOptions.Refresh == TUnzipOptions::TRefresh::All || FOptions.Action != TUnzipOptions::TAction::Extract)
        return false;
    struct stat info {};
    if (::lstat(ToNativePath(outputPath).c_str(), &info) != 0) return Freshening();
    return !DateReplaces(TUZOverwriteMode::ifNewer, FZip.Entry(index).DateTime, outputPath);
}

int UnzipRun::List() {
    const TListingStyle style{FOptions.Action == TUnzipOptions::TAction::ListVerbose, FOptions.Quiet > 0,
                              FOptions.Archive};
    PrintListing(FZip, FAsked, style, stdout);
    std::fflush(stdout);
    for (int i = 0; i < FZip.Count(); ++i)
        if (FAsked[i]) FTally.Record(i, TMemberOutcome::Done);
    if (FZip.Count() == 0) Note(std::string(kProgram) + ": warning: " + FOptions.Archive + ": zipfile is empty");
    return FTally.ExitStatus();
}

void UnzipRun::InstallEvents() {
    FZip.OnStartUnZip = [this](TObject*, int index, std::string& fName, bool& skip) {
        ThrowIfInterrupted();
        // The reader folds case when it matches; the tool's own choice decides.
        skip = index < 0 || index >= static_cast<int>(FAsked.size()) || !FAsked[index];
        FMemberIndex = index;
        FOutputPath = fName;
        if (!skip && UpToDate(index, fName)) {
            skip = true;
            FTally.Record(index, TMemberOutcome::UpToDate);
        }
    };
    // Raised after each block decoded: a signal ends the run here, and the reader
    // removes the member's unfinished file.
    FZip.OnTotalPercentDone = [this](TObject*, int percent) {
        ThrowIfInterrupted();
        FBar.Show(percent);
    };
    FZip.OnEndUnZip = [this](TObject*, int index, const std::string& fName) {
        FPasswordQuestions = 0;
        FTally.Record(index, TMemberOutcome::Done);
        if (FOptions.Quiet > 0 || Piping()) return;
        FBar.Clear();
        if (Testing()) std::cout << "    testing: " << ShownName(index) << "   OK\n";
        else std::cout << "  extracted: " << TerminalSafe(ToNativePath(fName)) << "\n";
    };
    FZip.OnPromptForOverwrite = [this](TObject*, bool& overWriteIt, int index, std::string& fName) {
        const std::string text = "replace " + ToNativePath(fName) + "?";
        overWriteIt = MessageBox(text, kProgram, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
        ThrowIfInterrupted();
        FDeclinedByUser[index] = !overWriteIt && FInteractive;
    };
    FZip.OnBadPassword = [this](TObject*, int index, std::string& newPassword) {
        if (!FInteractive || FOptions.HavePassword || FPasswordQuestions >= 3) return;
        ++FPasswordQuestions;
        FBar.Clear();
        newPassword = ReadSecret("password for " + ShownName(index) + ": ");
    };
    FZip.OnSkippingFile = [this](TObject*, TSkipReason reason, const std::string& fName, int index, bool&) {
        FPasswordQuestions = 0;
        const std::string path = TerminalSafe(ToNativePath(fName));
        switch (reason) {
            case srBadPassword:
                if (!FOptions.HavePassword && !FInteractive) {
                    FTally.Record(index, TMemberOutcome::PasswordRequired);
                    Note("skipping: " + ShownName(index) + "  password required (give it with -P)");
                } else {
                    FTally.Record(index, TMemberOutcome::BadPassword);
                    Note("skipping: " + ShownName(index) + "  incorrect password");
                }
                break;
            case srNoOverwrite:
                if (FOptions.Overwrite == TUnzipOptions::TOverwrite::Never || FDeclinedByUser[index]) {
                    FTally.Record(index, TMemberOutcome::KeptExisting);
                    if (FOptions.Quiet == 0) Note("skipping: " + path + "  already exists");
                } else {
                    FTally.Record(index, TMemberOutcome::KeptNoTerminal);
                    Note("not replaced: " + path + "  already exists and no terminal can ask (use -o or -n)");
                }
                break;
            case srCreateError:
                FTally.Record(index, TMemberOutcome::CannotCreate);
                Note("error: " + ReaderWords(index, "cannot create " + ToNativePath(fName)));
                break;
            case srUnsupportedMethod:
                FTally.Record(index, TMemberOutcome::Unsupported);
                Note("skipping: " +
                     ReaderWords(index, UnixName(FZip.Entry(index)) + "  unsupported compression method"));
                break;
        }
        FMemberError.clear();
    };
    // The reader's own words for a failure (they carry strerror), shown with the verdict.
    FZip.OnMemberError = [this](TObject*, int, const std::string& text) { FMemberError = text; };
    FZip.OnBadCRC = [this](TObject*, int32_t calc, int32_t stored, int index) {
        // A decoder may take the interruption for damage; it is not.
        ThrowIfInterrupted();
        FTally.Record(index, TMemberOutcome::Damaged);
        char text[64];
        std::snprintf(text, sizeof text, "  bad CRC %08x  (should be %08x)", static_cast<uint32_t>(calc),
                      static_cast<uint32_t>(stored));
        Note("error: " + ReaderWords(index, UnixName(FZip.Entry(index)) + text));
        FMemberError.clear();
    };
}

// The reader's explanation of a member's failure with the member's name and output
// path as users see them (Unix name, native path), escaped; Fallback without one.
// A text of the reader with the member's name and output path as users see them
// (Unix name, native path), escaped.
std::string UnzipRun::UsersWords(std::string text, int index) {
    auto replaceAll = [&text](const std::string& from, const std::string& to) {
        if (from.empty()) return;
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    };
    if (index == FMemberIndex) replaceAll(FOutputPath, ToNativePath(FOutputPath));
    if (index >= 0) {
        const TZipHeaderInfo& m = FZip.Entry(index);
        replaceAll(m.Directory() + m.FileName(), UnixName(m));
    }
    return TerminalSafe(text);
}

// The reader's explanation of the member's failure, Fallback when it gave none.
std::string UnzipRun::ReaderWords(int index, const std::string& fallback) {
    return FMemberError.empty() ? TerminalSafe(fallback) : UsersWords(FMemberError, index);
}

// A folder entry raises no event: it counts as done when the folder is there.
void UnzipRun::CheckFolders() {
    for (int i = 0; i < FZip.Count(); ++i) {
        if (!FAsked[i] || !FZip.Entry(i).FileName().empty()) continue;
        std::error_code ec;
        if (std::filesystem::is_directory(ToNativePath(FZip.OutputDirectory(FZip.Entry(i))), ec))
            FTally.Record(i, TMemberOutcome::Done);
    }
}

int UnzipRun::Extract() {
    // Testing decodes into a sink that only keeps the CRC-32: no file, no folder.
    FZip.TestOnly = Testing();
    // Written with write(2) straight to descriptor 1: nothing else goes there in this mode.
    THandleStream standardOutput(STDOUT_FILENO);
    if (Piping()) FZip.OutputStream = &standardOutput;
    FZip.SetDestDir(NativeArgument(FOptions.DestDir.empty() ? "." : FOptions.DestDir));
    FZip.RecreateDirs = !FOptions.JunkPaths;
    switch (FOptions.Overwrite) {
        case TUnzipOptions::TOverwrite::Ask: FZip.OverwriteMode = TUZOverwriteMode::Prompt; break;
        case TUnzipOptions::TOverwrite::Always: FZip.OverwriteMode = TUZOverwriteMode::Always; break;
        case TUnzipOptions::TOverwrite::Never: FZip.OverwriteMode = TUZOverwriteMode::Never; break;
    }
    FZip.ReplaceReadOnly = FOptions.Overwrite == TUnzipOptions::TOverwrite::Always;
    // The reader makes folder entries before any event could skip them, so freshening,
    // which makes none, hands it the chosen names as patterns do.
    FZip.DoAll = FPatterns.Empty() && !Freshening();
    if (!FZip.DoAll)
        for (int i = 0; i < FZip.Count(); ++i)
            if (FAsked[i])
                FZip.FilesList.push_back(ReaderLiteralPattern(FZip.Entry(i).Directory() + FZip.Entry(i).FileName()));
    FZip.Password = FOptions.Password;
    InstallEvents();

    int status = 0;
    try {
        if (FTally.Asked() > 0) FZip.UnZip();
    } catch (const std::exception& e) {
        // A signal can also surface as a failed write (EINTR) or a decoder error.
        if (GSignal != 0) {
            Note(std::string(kProgram) + ": interrupted");
            status = UnzipStatus::Interrupted;
        } else if (dynamic_cast<const ECantWriteUCF*>(&e)) {
            Note(std::string(kProgram) + ": " + UsersWords(e.what(), FMemberIndex));
            status = UnzipStatus::DiskFull;
        } else {
            Note(std::string(kProgram) + ": " + FOptions.Archive + ": " + UsersWords(e.what(), FMemberIndex));
            status = UnzipStatus::SevereFormatError;
        }
    }
    FBar.Clear();
    return status != 0 ? status : Finish();
}

// Reports what the run did and returns its exit status.
int UnzipRun::Finish() {
    if (!Testing() && !Piping()) CheckFolders();
    for (const int index : FTally.NotReported()) Note("error: " + ShownName(index) + "  not extracted");
    if (FTally.Asked() == 0 && FPatterns.Empty())
        Note(std::string(kProgram) + ": warning: " + FOptions.Archive + ": nothing to extract");

    const int status = FTally.ExitStatus();
    using O = TMemberOutcome;
    const int folders = FTally.Count(O::Done) - FTally.FilesDone();
    const int kept = FTally.Count(O::KeptExisting);
    const int upToDate = FTally.Count(O::UpToDate);
    const int failed = FTally.Asked() - FTally.Count(O::Done) - kept - upToDate;
    if (Piping()) return status;
    if (Testing()) {
        if (FOptions.Quiet < 2) {
            if (status == UnzipStatus::Ok)
                std::cout << "No errors detected in compressed data of " << FOptions.Archive << ".\n";
            else
                std::cout << failed << " of " << FTally.Asked() << " member(s) failed the test in " << FOptions.Archive
                          << ".\n";
        }
    } else if (FOptions.Quiet == 0 || (FOptions.Quiet == 1 && failed > 0)) {
        // What was written: files, then the folders of folder entries.
        std::cout << FTally.FilesDone() << " file(s) extracted";
        if (folders > 0) std::cout << ", " << folders << " folder(s)";
        if (kept > 0) std::cout << ", " << kept << " kept";
        if (upToDate > 0) std::cout << ", " << upToDate << " not needed";
        std::cout << ", " << failed << " failed.\n";
    }
    return status;
}

int UnzipRun::Run() {
    InstallSignalHandlers();
    const TScopedDialogService dialogs(std::make_shared<ConsoleDialogs>(FInteractive, FBar));
    if (const int status = OpenArchive(); status != 0) return status;
    Select();
    if (FOptions.Action == TUnzipOptions::TAction::List || FOptions.Action == TUnzipOptions::TAction::ListVerbose)
        return List();
    return Extract();
}

}  // namespace

int main(int argc, char** argv) {
    TUnzipOptions options;
    try {
        options = ParseUnzipArguments(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const EUsageError& e) {
        std::cerr << kProgram << ": " << e.what() << "\n" << UnzipUsage(kProgram);
        return UnzipStatus::Usage;
    }
    if (options.Help) {
        std::cout << UnzipUsage(kProgram);
        return UnzipStatus::Ok;
    }
    if (options.Version) {
        std::cout << kProgram << " " << VRLN_VERSION << "\n";
        return UnzipStatus::Ok;
    }
    UnzipRun run(options);
    return run.Run();
}
