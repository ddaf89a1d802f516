#include "app/install_filter.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/text.h"

namespace vrln {

namespace {

constexpr std::array<std::string_view, 25> kCodeExtensions = {
    ".exe", ".dll", ".com", ".bat", ".cmd", ".scr", ".pif", ".cpl", ".ocx", ".sys", ".drv", ".msi", ".msp",
    ".vbs", ".vbe", ".js",  ".jse", ".wsf", ".wsh", ".ps1", ".lnk", ".reg", ".hta", ".inf", ".jar"};

// The name as Windows would open it: last path component, trailing dots and blanks gone.
std::string EffectiveName(const std::string& path) {
    const size_t cut = path.find_last_of("\\/:");
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    return LowerCaseAZ(name);
}

bool EndsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

bool IsRefusedMember(const std::string& OutputPath, const std::string& ProductExe) {
    const std::string name = EffectiveName(OutputPath);
    if (name == EffectiveName(ProductExe)) return true;
    return std::any_of(kCodeExtensions.begin(), kCodeExtensions.end(),
                       [&](std::string_view extension) { return EndsWith(name, extension); });
}

}  // namespace vrln
