#pragma once
// The hint box beside the pointer, as the tool windows feed it: the texts to show over the
// hovered pane in the next frame and their opacity. The review tools draw it; until they do, it
// keeps what it was given (tests read it).
#include <cstdint>
#include <string>
#include <vector>

class MouseInfo {
public:
    // The start of a main-loop pass: the hint lines are cleared and the help context (the manual
    // page that F1 opens) goes back to 1; the tools set their own while they take input.
    static void Begin(const void* ownerView) {
        texts.clear();
        owner = ownerView;
        helpContext = 1;
    }
    // The hint box's fade time grows; true while it lies between 0.5 and 0.75 seconds, when the
    // box fades in and the pass must draw.
    static bool Update(float seconds) {
        fadeTime += seconds;
        return fadeTime > 0.5f && fadeTime < 0.75f;
    }
    static void AddText(const char* text) { texts.push_back(text ? text : ""); }
    static void SetOpacity(float value) { opacity = value; }
    static void Clear() {
        texts.clear();
        opacity = 0;
    }

    static inline std::vector<std::string> texts;
    static inline float opacity = 0;
    static inline float fadeTime = 0;
    static inline const void* owner = nullptr;
    static inline int32_t helpContext = 1;
};
