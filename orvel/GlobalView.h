#pragma once
// orvel::GlobalView: the root view of every tool window. Keys end here unhandled, and jog and
// shuttle input never travels further up.
#include "orvel/View.h"

namespace orvel {

class GlobalView : public View {
public:
    explicit GlobalView(TagList* creation = nullptr);
    bool KeyDown(uint32_t key, uint32_t modifiers) override;
    bool KeyUp(uint32_t key, uint32_t modifiers) override;
    bool JogStep(int32_t step, uint32_t modifiers) override;
    bool ShuttleMove(float position, uint32_t modifiers) override;
    void Notify(uint32_t counter) override;
};

template <class... A> GlobalView* NewGlobalView(const A&... args) {
    return NewObject<GlobalView>(args...);
}

} // namespace orvel
