#pragma once
// orvel::Control: the base of the widgets, a View with no behaviour of its own.
#include "orvel/View.h"

namespace orvel {

class Control : public View {
public:
    using View::View;
};

} // namespace orvel
