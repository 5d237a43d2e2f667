/*
 * Holds the one services pointer that ReviewTools() hands out, which falls back to a shared
 * default object so that it is never null, and words the version notice that goes on to
 * ShowDialogBox as kind 5.
 */
#include "views/ReviewToolServices.h"

#include "project/ProjectServices.h"

#include <string>

namespace {
ReviewToolServices s_NoReviewTools;
ReviewToolServices* s_ReviewTools = &s_NoReviewTools;
} // namespace

void ReviewToolServices::ShowVersionBox(brelView* over, const char* version, const char* fileName) {
    const std::string text = std::string("Failed to load project. Version ") + (version ? version : "") +
                             " (" + kProjectFileVersion + " expected)";
    ShowDialogBox(5, over, nullptr, text.c_str());
}

ReviewToolServices& ReviewTools() {
    return *s_ReviewTools;
}

void SetReviewToolServices(ReviewToolServices* services) {
    s_ReviewTools = services ? services : &s_NoReviewTools;
}
