#pragma once
// A tool window whose pointer position the test sets, recording the warps and the cursor's
// showing and hiding that views ask of it; a hook that records each call's message and the values
// of its list; and a fixture with both on a recording engine.
#include "orvel/Tool.h"
#include "orvel/base/TagList.h"
#include "orvel/tests/SkinFixture.h"

#include <cstring>
#include <utility>
#include <vector>

class PointerTool : public orvel_Tool {
public:
    void GetMousePos(int32_t& x, int32_t& y) override {
        x = pointerX;
        y = pointerY;
    }
    // Moves the pointer there, as the system cursor would go.
    void WarpMouse(int32_t x, int32_t y) override {
        warps.push_back({x, y});
        pointerX = x;
        pointerY = y;
    }
    bool MouseButtonHeldNow() override { return buttonHeld; }
    void ShowCursor(bool show) override { cursorShown.push_back(show); }
    void PointAt(int32_t x, int32_t y) {
        pointerX = x;
        pointerY = y;
    }

    std::vector<std::pair<int32_t, int32_t>> warps;
    std::vector<bool> cursorShown;
    bool buttonHeld = true; // the user's hand on the button, whatever the input read so far says
};

// One call of a hook: the message and the numbers of the list (ints, doubles; pointers as 0).
struct HookCall {
    uint32_t message;
    std::vector<double> values;
    bool operator==(const HookCall&) const = default;
};

inline intptr_t RecordHookCall(void* target, orvel::Object*, uint32_t message, int32_t, void*,
                               orvel::TagList* tags) {
    HookCall call{message, {}};
    for (uint64_t* item = tags ? tags->FirstItem() : nullptr; item; item = tags->NextItem(item)) {
        const uint32_t kind = orvel::TagKindOf(uint32_t(item[0]));
        if (kind == orvel::KindInt)
            call.values.push_back(orvel::TagList::ItemInt(item));
        else if (kind == orvel::KindDouble) {
            double value;
            std::memcpy(&value, &item[1], sizeof value);
            call.values.push_back(value);
        }
    }
    static_cast<std::vector<HookCall>*>(target)->push_back(call);
    return 0;
}

inline orvel::Hook RecordingHook(std::vector<HookCall>* calls) {
    return orvel::Hook{calls, &RecordHookCall, 0, nullptr};
}

// The recording engine of SkinFixture with a pointer tool window of 800 x 600.
class PointerToolFixture : public SkinFixture {
protected:
    void SetUp() override {
        SkinFixture::SetUp();
        tool = new PointerTool();
        tool->IncRef();
        tool->SetBounds(0, 0, 800, 600);
    }
    void TearDown() override {
        tool->DecRef();
        SkinFixture::TearDown();
    }

    PointerTool* tool = nullptr;
    std::vector<HookCall> calls;
};
