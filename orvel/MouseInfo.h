#pragma once
// The hint box beside the pointer, as the tool windows feed it: the texts to show over the
// hovered pane in the next frame and their opacity. The review tools draw it; until they do, it
// keeps what it was given (tests read it).
#include <string>
#include <vector>

class MouseInfo {
public:
    static void AddText(const char* text) { texts.push_back(text ? text : ""); }
    static void SetOpacity(float value) { opacity = value; }
    static void Clear() {
        texts.clear();
        opacity = 0;
    }

    static inline std::vector<std::string> texts;
    static inline float opacity = 0;
};
