#include "app/install_filter.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/path_parts.h"
#include "platform/text.h"

namespace vrln {

namespace {

constexpr auto kCodeExtensions = std::to_array<std::string_view>(
    {// programs, libraries, drivers, installers
     ".exe", ".dll", ".com", ".scr", ".pif", ".cpl", ".ocx", ".ax", ".sys", ".drv", ".msi", ".msp", ".msc",
     // scripts and script components
     ".bat", ".cmd", ".vbs", ".vbe", ".js", ".jse", ".wsf", ".wsh", ".wsc", ".sct", ".ps1", ".psm1", ".hta", ".jar",
     // shortcuts, settings and help that run what they name
     ".lnk", ".url", ".scf", ".appref-ms", ".settingcontent-ms", ".reg", ".inf", ".manifest", ".chm", ".hlp"});

// Folder settings that Explorer reads in any folder it shows.
constexpr std::string_view kFolderSettings = "desktop.ini";

// One level of a path as Windows opens it: trailing dots and blanks gone, folded so
// that names equal under either case mapping meet.
std::string EffectiveName(std::string_view level) {
    while (!level.empty() && (level.back() == '.' || level.back() == ' ')) level.remove_suffix(1);
    return AnsiLowerCase(AnsiUpperCase(level));
}

bool EndsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// C0 controls (NUL included), DEL and the C1 controls.
bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool HoldsControlCharacter(std::string_view text) {
    for (size_t pos = 0; pos < text.size();)
        if (IsControl(Utf8Next(text, pos))) return true;
    return false;
}

}  // namespace

TInstallFilter::TInstallFilter(const std::string& InstallFolder, std::string ProductExe, std::string RecordFileName)
    : FFolder(!InstallFolder.empty() && InstallFolder.back() == '\\' ? InstallFolder : InstallFolder + "\\"),
      FProductExe(EffectiveName(ProductExe)),
      FRecordFileName(EffectiveName(RecordFileName)) {}

bool TInstallFilter::Refuses(const std::string& OutputPath) const {
    if (OutputPath.compare(0, FFolder.size(), FFolder) != 0) return true;
    const std::string_view inside = std::string_view(OutputPath).substr(FFolder.size());
    if (HoldsControlCharacter(inside)) return true;

    const std::string top = EffectiveName(inside.substr(0, inside.find_first_of(EitherFormSeparators)));
    if (top == FProductExe || top == FRecordFileName) return true;

    const bool isFolder = !inside.empty() && EitherFormSeparators.find(inside.back()) != std::string_view::npos;
    if (isFolder) return false;
    const std::string name = EffectiveName(NamePartOf(std::string(inside), EitherFormSeparators));
    if (name == FProductExe || name == kFolderSettings) return true;
    return std::any_of(kCodeExtensions.begin(), kCodeExtensions.end(),
                       [&](std::string_view extension) { return EndsWith(name, extension); });
}

std::string ShownName(std::string_view Path) {
    std::string shown;
    for (size_t pos = 0; pos < Path.size();) {
        const size_t start = pos;
        if (IsControl(Utf8Next(Path, pos))) shown += '?';
        else shown.append(Path.substr(start, pos - start));
    }
    return shown;
}

}  // namespace vrln
