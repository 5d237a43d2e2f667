#pragma once
// orvel::Dialog: a floating, framed view inside a tool window, with a title bar, an optional
// close button and one content view. The user moves it by its title bar and, when it is
// resizable, resizes it by its edges; it may be modal, keeps the keyboard focus inside itself
// with Tab and Shift+Tab, and closes on Escape. It is hot while it holds the keyboard focus.
//
// The frame takes, per inset kind and side, the larger of the cold and hot border's value: the
// title bar is Margin(top) + Fill(top) high. Subclasses set and add the content view before the
// dialog is laid out, sized or drawn. Main thread only.
#include "orvel/Control.h"

namespace orvel {

class Button;

namespace DialogTag {
constexpr uint32_t ResultHook = 0x60030000; // pointer to a Hook, copied
constexpr uint32_t Modal = 0x10030001;
} // namespace DialogTag

class Dialog : public View {
public:
    explicit Dialog(TagList* creation = nullptr);
    void Setup(TagList* creation) override; // the close button, when the dialog has one
    bool SetAttrs(TagList* tags) override;
    void SetBounds(int32_t newX, int32_t newY, int32_t w, int32_t h) override;
    void GetSizeHints(SizeHints& hints) override;
    bool IsHot() override;
    void DrawSelf() override;
    void Open() override;
    // Pops its modal entry, closes, hands the focus it held to the topmost other visible dialog
    // that takes the focus (none: the window keeps no focus view) and, when it removes itself on
    // close, leaves the window; that may delete it, so it is the last act.
    void Close() override;
    bool LeftButtonDown(uint32_t modifiers) override;
    bool LeftButtonUp(uint32_t modifiers) override;
    bool LeftDoubleClick(uint32_t modifiers) override;
    bool MiddleButtonDown(uint32_t modifiers) override;
    bool MiddleButtonUp(uint32_t modifiers) override;
    bool RightButtonDown(uint32_t modifiers) override;
    bool RightButtonUp(uint32_t modifiers) override;
    bool KeyDown(uint32_t key, uint32_t modifiers) override;
    bool KeyUp(uint32_t key, uint32_t modifiers) override;
    bool MouseMove(uint32_t modifiers) override;
    virtual void ClampSize(int32_t& w, int32_t& h);

    // The first tab stop after current in a pre-order walk of view (the view first, then its
    // children first to last; Prev walks them last to first); current null: the first met.
    static View* NextTabStop(View* view, View* current);
    static View* PrevTabStop(View* view, View* current);

    // Sets the preferred size and puts the dialog at the centre of the main tool window's client
    // area (rounding toward zero), where AddView with a default position leaves it.
    void PlaceCentred(int32_t w, int32_t h);

    int32_t TitleBarHeight();
    void GetContentOrigin(int32_t& outX, int32_t& outY);

    View* content = nullptr;
    Button* closeButton = nullptr;
    int32_t dragMouseX = 0, dragMouseY = 0;
    int32_t dragX = 0, dragY = 0;
    int32_t dragWidth = 0, dragHeight = 0;
    bool moving = false;
    bool resizingLeft = false, resizingRight = false, resizingTop = false, resizingBottom = false;
    bool modal = false;
    bool resizable = false;
    bool hasCloseButton = true;
    bool removeOnClose = false;
    Hook resultHook;

private:
    // Which edge zones hold the point (left or right, top, bottom), for a resizable dialog.
    void EdgeZones(int32_t px, int32_t py, bool& left, bool& right, bool& top, bool& bottom);
    void Insets(int32_t& horizontal, int32_t& vertical);
};

} // namespace orvel
