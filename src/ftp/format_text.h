// Fills the "%s" markers of a message, left to right, with the given texts.
#pragma once

#include <initializer_list>
#include <string>

namespace vrln {

inline std::string FormatText(const std::string& Pattern, std::initializer_list<std::string> Args) {
    std::string text;
    auto arg = Args.begin();
    for (size_t i = 0; i < Pattern.size(); ++i) {
        if (Pattern.compare(i, 2, "%s") == 0 && arg != Args.end()) {
            text += *arg++;
            ++i;
        } else {
            text += Pattern[i];
        }
    }
    return text;
}

}  // namespace vrln
