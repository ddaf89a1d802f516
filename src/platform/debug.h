// Debug output (the platform's OutputDebugString). Text goes to one sink; with no
// sink installed it is discarded, as on a system where no debugger listens.
#pragma once

#include <functional>
#include <string>

namespace vrln {

using TDebugSink = std::function<void(const std::string& Text)>;

void OutputDebugString(const std::string& Text);

// Installs a sink (an empty function discards); returns the previous one.
TDebugSink SetDebugSink(TDebugSink Sink);

}  // namespace vrln
