#include "orvel/Calculator.h"

#include "orvel/Button.h"
#include "orvel/Gap.h"
#include "orvel/GroupView.h"
#include "orvel/Label.h"
#include "orvel/Tool.h"
#include "orvel/VirtualSlider.h"
#include "orvel/base/ClassDef.h"
#include "orvel/base/ObjRef.h"
#include "platform/VirtualKeys.h"

#include <lua.hpp>

#include <cmath>
#include <cstdlib>
#include <string>

namespace orvel {

namespace {

constexpr int32_t kCalculatorWidth = 162, kCalculatorHeight = 150;

// The labels of the keys, by id.
const char* const kCalculatorLabels[] = {"0", "1", "2", "3", "4",   "5",   "6", "7", "8",  "9",  ".", "+",
                                         "-", "*", "/", "v", "1/x", "+/-", "%", "C", "CE", "<-", "="};
// The forms of the unary keys (root, reciprocal, sign, percent) around the entry.
const char* const kCalculatorUnaryForms[] = {"math.sqrt(%s)", "1.0 / (%s)", "-(%s)", "(%s)/100.0"};

bool IsBinaryKey(int32_t id) {
    return id >= CalcAdd && id <= CalcDivide;
}

Calculator::LuaCounts s_CalculatorLua;

// Every block of the calculator's states goes through here, so the tests can see them all freed.
void* CalculatorLuaAlloc(void*, void* block, size_t oldSize, size_t newSize) {
    if (newSize == 0) {
        if (block) s_CalculatorLua.liveBytes -= int64_t(oldSize);
        std::free(block);
        return nullptr;
    }
    void* grown = std::realloc(block, newSize);
    if (grown) s_CalculatorLua.liveBytes += int64_t(newSize) - (block ? int64_t(oldSize) : 0);
    return grown;
}

View* MakeCalculatorDialog(TagList* creation) {
    return CreateFromList<Calculator>(creation);
}

// The slider's right click makes calculators through this maker; the archive is linked whole, so
// this registration is always there.
const bool s_CalculatorMakerSet = (SetCalculatorMaker(&MakeCalculatorDialog), true);

} // namespace

Calculator::Calculator(TagList* creation) : Dialog(creation) {
    SetTitle("Enter Value");
    modal = true;
    // One calculator per typed entry: a closed one would stay in the window for good.
    removeOnClose = true;
    if (creation) {
        value = creation->GetDouble(CalculatorTag::Value, 0.0);
        if (const auto* hook = static_cast<const Hook*>(creation->GetPtr(CalculatorTag::ResultHook, nullptr)))
            resultHook = *hook;
    }

    auto key = [this](int32_t id) {
        Hook hook{this, &Calculator::KeyPressed, id, nullptr};
        if (id == 0)
            return NewButton(ViewTag::Title, kCalculatorLabels[id], ButtonTag::Hook, &hook, ViewTag::Weight,
                             20.0, ViewTag::MinWidth, 16, 0);
        return NewButton(ViewTag::Title, kCalculatorLabels[id], ButtonTag::Hook, &hook, ViewTag::Weight, 10.0,
                         0);
    };
    auto row = [&](std::initializer_list<int32_t> ids) {
        View* group = NewHGroup(ViewTag::Weight, 10.0, 0);
        for (int32_t id : ids)
            group->AddChild(key(id));
        return group;
    };
    View* keypad = NewVGroup(ViewTag::Weight, 50.0, 0);
    keypad->AddChild(row({CalcBackspace, CalcClearEntry, CalcClear, CalcSign, CalcRoot}));
    keypad->AddChild(row({7, 8, 9, CalcDivide, CalcPercent}));
    keypad->AddChild(row({4, 5, 6, CalcMultiply, CalcReciprocal}));
    View* bottom = NewHGroup(ViewTag::Weight, 20.0, 0);
    View* left = NewVGroup(ViewTag::Weight, 40.0, 0);
    left->AddChild(row({1, 2, 3, CalcSubtract}));
    left->AddChild(row({0, CalcPoint, CalcAdd}));
    bottom->AddChild(left);
    bottom->AddChild(key(CalcEquals)); // as tall as both rows
    keypad->AddChild(bottom);

    display = NewLabel(ViewTag::MinHeight, 20, ViewTag::Weight, 0.0, LabelTag::Alignment, 0x22, 0);
    View* column = NewVGroup(ViewTag::MinWidth, 100, 0);
    column->AddChild(NewGap(ViewTag::Weight, 1.0, 0));
    column->AddChild(display);
    column->AddChild(NewGap(ViewTag::Weight, 1.0, 0));
    column->AddChild(keypad);
    content = column;
    AddChild(content);
    PlaceCentred(kCalculatorWidth, kCalculatorHeight);

    entry.Format("%g", value);
    Show();
}

Calculator::~Calculator() = default;

void Calculator::Show() {
    display->SetTitle(entry.Text());
}

void Calculator::SetError() {
    error = true;
    entry.Set(std::isnan(value) ? "Result is undefined" : "Cannot divide by zero");
}

void Calculator::PressKey(int32_t id) {
    if (id < 0 || id > CalcEquals) return;
    // A binary operator waits for the next operand: only then are it and the operand before it
    // collected, so a second operator replaces the first.
    auto collectOperator = [this] {
        if (!IsBinaryKey(lastKey)) return false;
        expression.AddBuf(entry);
        expression.Add(kCalculatorLabels[lastKey]);
        return true;
    };
    if (id <= CalcPoint) {
        if (error) return;
        if (collectOperator()) entry.Clear();
        if (entry.Equals("0") && id != CalcPoint)
            entry.Set(kCalculatorLabels[id]);
        else
            entry.Add(kCalculatorLabels[id]);
        lastKey = id;
    } else if (IsBinaryKey(id)) {
        if (!error) lastKey = id;
    } else if (id <= CalcPercent) {
        if (error) return;
        StrBuf text;
        text.Format(kCalculatorUnaryForms[id - CalcRoot], entry.Text());
        Evaluate(text.Text(), value);
        if (std::isfinite(value)) {
            entry.Format("%g", value);
            lastKey = id;
        } else {
            SetError();
        }
    } else if (id == CalcClear || id == CalcClearEntry) {
        if (id == CalcClear) expression.Clear();
        entry.Set("0");
        error = false;
        lastKey = id;
    } else if (id == CalcBackspace) {
        if (error) return;
        if (!entry.IsEmpty() && !(lastKey >= CalcAdd && lastKey <= CalcPercent)) {
            entry.Data()[entry.Length() - 1] = 0;
            entry.Sync();
        }
        lastKey = id;
    } else { // "="
        if (!error) {
            collectOperator();
            expression.AddBuf(entry);
            Evaluate(expression.Text(), value);
            if (!std::isfinite(value)) SetError();
        }
        Show();
        // Held: closing leaves the window, which lets the dialog go.
        ObjRef keep(this);
        Close();
        if (!error) {
            lastKey = id;
            CallHookTags(this, CalculatorTag::ResultHook, &resultHook, CalculatorTag::Value, value, 0);
        }
        return;
    }
    Show();
}

bool Calculator::Evaluate(const char* text, double& out) {
    // The text is built before the state exists: nothing with a destructor lives across a Lua call
    // that may raise. Every call below is protected. The calculator's texts hold only digits, ".",
    // "e", the four operators and its own unary forms around a number, so an evaluation cannot
    // loop and needs no instruction limit.
    const std::string chunk = std::string("return (") + (text ? text : "") + ")";
    lua_State* L = lua_newstate(&CalculatorLuaAlloc, nullptr);
    if (!L) return false;
    ++s_CalculatorLua.made;
    bool ok = lua_cpcall(L, &luaopen_math, nullptr) == 0 && luaL_loadstring(L, chunk.c_str()) == 0 &&
              lua_pcall(L, 0, 1, 0) == 0 && lua_type(L, -1) == LUA_TNUMBER;
    if (ok) out = lua_tonumber(L, -1);
    lua_close(L);
    ++s_CalculatorLua.closed;
    return ok;
}

Calculator::LuaCounts Calculator::GetLuaCounts() {
    return s_CalculatorLua;
}

bool Calculator::KeyDown(uint32_t key, uint32_t modifiers) {
    if (key == VK_BACK) {
        PressKey(CalcBackspace);
        return true;
    }
    if (key == VK_RETURN) {
        PressKey(CalcEquals);
        return true;
    }
    if (key == VK_ESCAPE) {
        Close();
        return true;
    }
    const uint32_t typed = window ? window->GetTypedChar(key) : 0;
    if (typed < 0x20 || typed >= 0x7f) return false; // no character, a control one or not ASCII
    static const char kKeyCharacters[] = "0123456789.+-*/";
    for (int32_t id = 0; kKeyCharacters[id]; ++id)
        if (uint32_t(kKeyCharacters[id]) == typed) {
            PressKey(id);
            return true;
        }
    if (typed == '=') PressKey(CalcEquals);
    return true; // any other printable character is swallowed
}

void Calculator::FocusLost() {
    Dialog::FocusLost();
    View* focus = window ? window->GetFocusView() : nullptr;
    if (focus && Contains(focus)) {
        if (focus != this) window->SetFocus(this);
        return;
    }
    if (open) Close();
}

intptr_t Calculator::KeyPressed(void* target, Object*, uint32_t, int32_t id, void*, TagList*) {
    static_cast<Calculator*>(target)->PressKey(id);
    return 0;
}

} // namespace orvel
