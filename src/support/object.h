// Root of the polymorphic objects that the object lists hold and that components
// derive from: a virtual destructor, so that an owning list can free any item through
// its base, and the class name the lists use in messages and when streaming.
#pragma once

#include <string>

namespace vrln {

class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = default;
    TObject& operator=(const TObject&) = default;
    virtual ~TObject() = default;

    virtual std::string ClassName() const { return "TObject"; }
};

}  // namespace vrln
