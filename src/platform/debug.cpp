/*
 * Holds the one debug sink in a function-local static; text reaches it only while a sink is
 * installed.
 */
#include "platform/debug.h"

namespace vrln {
namespace {

TDebugSink& Sink() {
    static TDebugSink sink;
    return sink;
}

}  // namespace

void OutputDebugString(const std::string& Text) {
    if (Sink()) Sink()(Text);
}

TDebugSink SetDebugSink(TDebugSink NewSink) {
    std::swap(Sink(), NewSink);
    return NewSink;
}

}  // namespace vrln
