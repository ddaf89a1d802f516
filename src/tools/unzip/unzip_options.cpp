#include "unzip/unzip_options.h"

namespace vrln {

TUnzipOptions ParseUnzipArguments(const std::vector<std::string>& Arguments) {
    TUnzipOptions o;
    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (size_t i = 0; i < Arguments.size(); ++i) {
        const std::string& a = Arguments[i];
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            operands.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        if (a == "--help") {
            o.Help = true;
            continue;
        }
        if (a[1] == '-') throw EUsageError("unknown option " + a);
        for (size_t k = 1; k < a.size(); ++k) {
            const char flag = a[k];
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
                case 'l': o.Action = TUnzipOptions::TAction::List; break;
                case 't': o.Action = TUnzipOptions::TAction::Test; break;
                case 'o': o.Overwrite = TUnzipOptions::TOverwrite::Always; break;
                case 'n': o.Overwrite = TUnzipOptions::TOverwrite::Never; break;
                case 'j': o.JunkPaths = true; break;
                case 'q': ++o.Quiet; break;
                case 'C': o.CaseInsensitive = true; break;
                case 'h': o.Help = true; break;
                default: throw EUsageError(std::string("unknown option -") + flag);
            }
        }
    }
    if (o.Help) return o;
    if (operands.empty()) throw EUsageError("no archive given");
    o.Archive = operands.front();
    o.Patterns.assign(operands.begin() + 1, operands.end());
    if (o.Quiet > 2) o.Quiet = 2;
    return o;
}

std::string UnzipUsage(const std::string& Program) {
    const std::string p = Program;
    return "usage: " + p + " -l ARCHIVE [PATTERN...]\n" +                     //
           "       " + p + " -t [-q] [-P PASSWORD] ARCHIVE [PATTERN...]\n" +  //
           "       " + p + " [-o|-n] [-j] [-q] [-P PASSWORD] [-d DIR] ARCHIVE [PATTERN...]\n" +
           "options may come before or after ARCHIVE and combine (-qo);\n"
           "  -l list   -t test   -o overwrite   -n never overwrite   -j junk folders\n"
           "  -q quiet (-qq quieter)   -d DIR extract into DIR   -P PASSWORD\n"
           "  -C patterns ignore case   -h, --help this text\n"
           "PATTERN: * ? [a-c] [!a-c], case-sensitive, \\ quotes the next character\n";
}

}  // namespace vrln
