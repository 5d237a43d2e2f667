#pragma once
// Review-tool services that keep the last message shown with the dialog box, for tests of the
// application's messages. Derive from it to record alongside other fakes; Installed puts one in
// place for a scope.
#include "views/ReviewToolServices.h"

#include <string>

class PlxProject;
class brelView;

class RecordingDialogBox : public ReviewToolServices {
public:
    void ShowDialogBox(int32_t kind, brelView* over, PlxProject* project, const char* text) override {
        lastShown.kind = kind;
        lastShown.text = text ? text : "";
        lastShown.over = over;
        lastShown.project = project;
        ++lastShown.count;
    }

    struct Shown {
        int32_t kind = 0;
        std::string text;
        brelView* over = nullptr;
        PlxProject* project = nullptr;
        int32_t count = 0; // messages shown so far
    };
    Shown lastShown;

    // Installs the recorder until the scope ends.
    struct Installed {
        explicit Installed(RecordingDialogBox& box) { SetReviewToolServices(&box); }
        ~Installed() { SetReviewToolServices(nullptr); }
        Installed(const Installed&) = delete;
        Installed& operator=(const Installed&) = delete;
    };
};
