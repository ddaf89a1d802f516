/*
 * Reads the arguments in one pass. Flags set fields of the result at once, while operands are
 * collected and split after the loop into the archive and the patterns. -v is only noted while
 * reading: afterwards it means the version when there is no operand and the verbose listing
 * otherwise. Help and version skip every later check.
 */
#include "unzip/unzip_options.h"

namespace vrln {

TUnzipOptions ParseUnzipArguments(const std::vector<std::string>& Arguments) {
    TUnzipOptions o;
    std::vector<std::string> operands;
    bool optionsEnded = false;
    bool excluding = false;
    bool verbose = false;
    // Once -x is given, every later operand is an exclusion unless no operand has been seen yet:
    // "a.zip -x b c" excludes b and c, and "-x a.zip b" still takes a.zip as the archive and
    // excludes only b.
    auto addOperand = [&](const std::string& operand) {
        // The archive comes first even after -x, as unzip reads it.
        if (excluding && !operands.empty()) o.Excluded.push_back(operand);
        else operands.push_back(operand);
    };
    for (size_t i = 0; i < Arguments.size(); ++i) {
        const std::string& a = Arguments[i];
        // A lone "-" and any word not starting with '-' are operands, and after "--" every
        // argument is.
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            addOperand(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        if (a == "--help" || a == "--version") {
            (a == "--help" ? o.Help : o.Version) = true;
            continue;
        }
        // Only --help and --version are known long options.
        if (a[1] == '-') throw EUsageError("unknown option " + a);
        for (size_t k = 1; k < a.size(); ++k) {
            const char flag = a[k];
            // The value ends the cluster: "-qdout" sets quiet and DestDir "out", "-Pq" sets the
            // password "q", and "-d out" takes the next argument. The break stops any later
            // letters from being read as flags.
            if (flag == 'd' || flag == 'P') {
                std::string value;
                if (k + 1 < a.size()) value = a.substr(k + 1);
                else if (i + 1 < Arguments.size()) value = Arguments[++i];
                else throw EUsageError(std::string("-") + flag + " needs a value");
                if (flag == 'd') o.DestDir = value;
                else {
                    o.Password = value;
                    o.HavePassword = true;
                }
                break;
            }
            switch (flag) {
                // The last action letter wins: "-lt" tests.
                case 'l': o.Action = TUnzipOptions::TAction::List; break;
                case 'v': verbose = true; break;
                case 't': o.Action = TUnzipOptions::TAction::Test; break;
                case 'p': o.Action = TUnzipOptions::TAction::Pipe; break;
                case 'o': o.Overwrite = TUnzipOptions::TOverwrite::Always; break;
                case 'n': o.Overwrite = TUnzipOptions::TOverwrite::Never; break;
                case 'u': o.Refresh = TUnzipOptions::TRefresh::Update; break;
                case 'f': o.Refresh = TUnzipOptions::TRefresh::Freshen; break;
                // There is no way back from excluding: every later operand but a first one is an
                // exclusion.
                case 'x': excluding = true; break;
                case 'j': o.JunkPaths = true; break;
                // Each 'q' counts, even across arguments; the count is capped at 2 below.
                case 'q': ++o.Quiet; break;
                case 'C': o.CaseInsensitive = true; break;
                case 'h': o.Help = true; break;
                default: throw EUsageError(std::string("unknown option -") + flag);
            }
        }
    }
    // Any operand at all, even a pattern after the archive, turns -v into the verbose listing.
    if (verbose && operands.empty()) o.Version = true;
    // Returning here lets "--help" and "-v" alone succeed without an archive.
    if (o.Help || o.Version) return o;
    // Freshening only replaces files, which -n forbids: the run could do nothing.
    if (o.Refresh == TUnzipOptions::TRefresh::Freshen && o.Overwrite == TUnzipOptions::TOverwrite::Never)
        throw EUsageError("-f and -n exclude each other");
    if (operands.empty()) throw EUsageError("no archive given");
    // -v with -t or -p changes nothing, as in unzip.
    if (verbose && (o.Action == TUnzipOptions::TAction::Extract || o.Action == TUnzipOptions::TAction::List))
        o.Action = TUnzipOptions::TAction::ListVerbose;
    o.Archive = operands.front();
    // Everything after the first operand is a member pattern; exclusions were already split off by
    // addOperand.
    o.Patterns.assign(operands.begin() + 1, operands.end());
    if (o.Quiet > 2) o.Quiet = 2;
    return o;
}

// The program name starts each form line; the option and pattern lines are adjacent literals
// joined into the final string.
std::string UnzipUsage(const std::string& Program) {
    const std::string p = Program;
    return "usage: " + p + " -l|-v ARCHIVE [PATTERN...] [-x PATTERN...]\n" +                  //
           "       " + p + " -t [-q] [-P PASSWORD] ARCHIVE [PATTERN...] [-x PATTERN...]\n" +  //
           "       " + p + " -p [-P PASSWORD] ARCHIVE [PATTERN...] [-x PATTERN...]\n" +       //
           "       " + p + " [-o|-n] [-u|-f] [-j] [-q] [-P PASSWORD] [-d DIR] ARCHIVE [PATTERN...] [-x PATTERN...]\n" +
           "       " + p + " -v | --version\n" +
           "options may come before or after ARCHIVE and combine (-qo);\n"
           "  -l list   -v list verbosely   -t test   -p extract to standard output\n"
           "  -o overwrite   -n never overwrite   -u update: only newer members and new files\n"
           "  -f freshen: only members newer than an existing file   -j junk folders\n"
           "  -x PATTERN... leave out the members matching them   -q quiet (-qq quieter)\n"
           "  -d DIR extract into DIR   -P PASSWORD   -C patterns ignore case   -h, --help this text\n"
           "PATTERN: * ? [a-c] [!a-c], case-sensitive, \\ quotes the next character\n";
}

}  // namespace vrln
