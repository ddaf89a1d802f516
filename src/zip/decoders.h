// One decoder per compression method, each decoding the current member of a prepared
// DecodeContext (see DecodeContext::BeginMember). None returns a result: a member is
// judged by its CRC-32 (and the context's size guard) alone.
#pragma once

namespace vrln {

class DecodeContext;

void CopyStored(DecodeContext& Context);  // method 0
void Unshrink(DecodeContext& Context);    // method 1
void Unreduce(DecodeContext& Context);    // methods 2 to 5
void Explode(DecodeContext& Context);     // method 6
void Inflate(DecodeContext& Context);     // method 8

}  // namespace vrln
