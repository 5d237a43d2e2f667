#pragma once
// A view that writes its focus, capture and life-cycle calls into a shared log, for tests that
// check the order in which a tool window calls its views.
#include "orvel/View.h"

#include <string>

struct ViewProbe : orvel::View {
    explicit ViewProbe(std::string* log, const char* name = "v") : log(log), name(name) {}
    ~ViewProbe() override { Write("Deleted"); }
    void CaptureGained() override { Write("CaptureGained"); }
    void CaptureLost() override { Write("CaptureLost"); }
    void FocusGained() override { Write("FocusGained"); }
    void FocusLost() override { Write("FocusLost"); }
    void Close() override {
        if (open) Write("Close");
        View::Close();
    }
    void Write(const char* what) {
        if (log) *log += std::string(name) + "." + what + " ";
    }
    std::string* log;
    const char* name;
};
