#pragma once
// Menu_Tool: a popup menu drawn inside a pane, with up to ten levels shown at once: level 0 is the
// opened menu, level n + 1 is submenu n, opened by hovering an item whose text links it ("->N",
// N from 0 to 8). The menu runs no command: the pane that opened it asks Input for the chosen
// level and item and acts itself. It answers only the pane it was opened on.
//
// The item texts are copied at Open and SetLevel, so the caller's lists may change or go while
// the menu is open. The enable flags are copied too (none: every item enabled).
// Threads: main thread only, inside the panes' input and draw passes.
#include "platform/LoopClock.h"
#include "tools/brelTool.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class Engine2D;

struct MenuLevel {
    std::vector<std::string> items; // as given
    std::vector<std::string> shown; // cut just after "->"
    std::vector<int32_t> links;     // submenu number, or -1
    std::vector<uint8_t> enable;    // empty: every item enabled
    int32_t count = 0;
    int32_t width = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool open = false;

    bool Enabled(int32_t k) const { return enable.empty() || enable[size_t(k)] != 0; }
};

// The submenu an item's text links: the decimal number after "->" (at most two digits read), 0 to
// 8; -1 when the text links none or an invalid number.
int32_t MenuItemLink(const char* text);

class Menu_Tool : public brelTool {
public:
    static constexpr int32_t kLevels = 10;

    struct Result {
        bool consumed = false;
        int32_t item = -1;
        int32_t level = 0;
        explicit operator bool() const { return consumed; }
    };

    Menu_Tool() = default;
    ~Menu_Tool() override { Close(); }

    // Opens level 0 on the pane with count items (enable null: all enabled); the stopwatch
    // restarts and the other levels empty.
    void Open(brelView* pane, int32_t kind, int32_t id, const char* const* items, const uint8_t* enable,
              int32_t count, void* user);
    // Fills submenu n (level n + 1) without opening it; context is kept for the caller.
    void SetLevel(int32_t n, const char* const* items, const uint8_t* enable, int32_t count, void* context);
    Result Input(brelView* pane) { return Process(pane, 0); }
    void Draw(brelView* pane) { Process(pane, 1); }
    Result Process(brelView* pane, int32_t mode);
    void Close();

    bool IsActive() const { return open; }
    bool BoundTo(brelView* pane) const { return open && view == pane; }

    int32_t kind = 0;
    int32_t id = 0;
    void* user = nullptr;
    std::array<void*, kLevels> contexts{};
    bool rightClick = false;
    std::array<MenuLevel, kLevels> levels;

private:
    void Layout();
    void Fill(MenuLevel& level, const char* const* items, const uint8_t* enable, int32_t count);
    void CloseSubmenus();
    void CloseMenu();

    bool open = false;
    Engine2D* engine = nullptr;
    brelView* view = nullptr;
};
