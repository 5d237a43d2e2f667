#pragma once
// orvel::Gap: an empty control that takes space in a group. HGap and VGap behave exactly like
// Gap; their class tells the axis the creator meant, and their sizes come wholly from the View
// tags the creator passes (for example a fixed height of 10 and weight 1 in a column).
#include "orvel/Control.h"

namespace orvel {

class Gap : public Control {
public:
    using Control::Control;
};

class HGap : public Gap {
public:
    using Gap::Gap;
};

class VGap : public Gap {
public:
    using Gap::Gap;
};

template <class... A> Gap* NewGap(const A&... args) {
    return NewObject<Gap>(args...);
}

} // namespace orvel
