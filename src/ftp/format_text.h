// Fills the "%s" markers of a message, left to right, with the given texts.
#pragma once

#include <initializer_list>
#include <string>

namespace vrln {

inline std::string FormatText(const std::string& Pattern, std::initializer_list<std::string> Args) {
    std::string Text;
    auto Arg = Args.begin();
    for (size_t I = 0; I < Pattern.size(); ++I) {
        if (Pattern.compare(I, 2, "%s") == 0 && Arg != Args.end()) {
            Text += *Arg++;
            ++I;
        } else {
            Text += Pattern[I];
        }
    }
    return Text;
}

}  // namespace vrln
