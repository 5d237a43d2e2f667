#include "views/ReviewToolServices.h"

namespace {
ReviewToolServices s_NoReviewTools;
ReviewToolServices* s_ReviewTools = &s_NoReviewTools;
} // namespace

ReviewToolServices& ReviewTools() {
    return *s_ReviewTools;
}

void SetReviewToolServices(ReviewToolServices* services) {
    s_ReviewTools = services ? services : &s_NoReviewTools;
}
