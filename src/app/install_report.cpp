#include "app/install_report.h"

namespace vrln {

namespace {

// "a.zip, b.zip"
std::string Listed(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

}  // namespace

void TInstallReport::Add(const std::string& Archive, TInstallVerdict Verdict) {
    if (Verdict == TInstallVerdict::ivDiskFull) FDiskFull.push_back(Archive);
    else if (Verdict != TInstallVerdict::ivInstalled) FIncomplete.push_back(Archive);
}

std::string TInstallReport::Message() const {
    std::string text;
    if (FDiskFull.size() == 1) text = "Le disque est plein : " + FDiskFull[0] + " n'a pas pu être installé.\r";
    else if (!FDiskFull.empty())
        text = "Le disque est plein : " + Listed(FDiskFull) + " n'ont pas pu être installés.\r";
    if (!FIncomplete.empty()) text += "Certains fichiers n'ont pas pu être installés : " + Listed(FIncomplete) + ".\r";
    return text + (FDiskFull.size() + FIncomplete.size() == 1
                       ? "Il sera de nouveau téléchargé lors de la prochaine mise à jour."
                       : "Ils seront de nouveau téléchargés lors de la prochaine mise à jour.");
}

}  // namespace vrln
