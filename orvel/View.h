#pragma once
// orvel::View: the base of every element of the user interface (containers, widgets, menus,
// dialogs and the root view of each tool window). A view has a rectangle in the client
// coordinates of its tool window (a child's position is not relative to its parent, so moving a
// view moves its whole subtree), an ordered list of children, size hints for layout, colours,
// two borders, a font, a title and a help text.
//
// Ownership: each entry of the child vector holds one reference; the parent and window links
// hold none. The vector order is the drawing order (first drawn first) and the reverse of the
// hit order. Views are built through factories (NewView, NewHGroup, ...): construct, Setup,
// SetAttrs, reference count 0.
//
// Main thread only: views are built, laid out, drawn and given input there; nothing is locked.
#include "orvel/base/ClassDef.h"
#include "orvel/base/Object.h"

#include <cstdint>
#include <vector>

class orvel_Tool;
class StrBuf;
struct FontKey;

namespace orvel {

class Border;

// The View tags (class 2). SetAttrs applies them in the order of this list, so of two tags for
// one member the later one here wins.
namespace ViewTag {
constexpr uint32_t Weight = 0x20020000;      // double, stored as float
constexpr uint32_t FixedWidth = 0x10020007;  // min and max width
constexpr uint32_t FixedHeight = 0x10020008; // min and max height
constexpr uint32_t MinWidth = 0x10020003;
constexpr uint32_t MinHeight = 0x10020004;
constexpr uint32_t MaxWidth = 0x10020005;
constexpr uint32_t MaxHeight = 0x10020006;
constexpr uint32_t Id = 0x1002001A;
constexpr uint32_t Shown = 0x10020009; // through SetShown
constexpr uint32_t Clip = 0x1002000A;
constexpr uint32_t Fill = 0x1002000B; // fill the background
constexpr uint32_t PreferredWidth = 0x10020001;
constexpr uint32_t PreferredHeight = 0x10020002;
constexpr uint32_t Title = 0x30020000;    // copied
constexpr uint32_t Font = 0x6802000B;     // FontKey pointer, not owned
constexpr uint32_t HelpText = 0x30020001; // kept by pointer, not copied
constexpr uint32_t ReservedA = 0x10020000;
constexpr uint32_t TabStop = 0x1002000C;
constexpr uint32_t ReservedB = 0x1002000E;
constexpr uint32_t ReservedC = 0x1002000F;
constexpr uint32_t FocusPolicy = 0x10020010;
constexpr uint32_t BorderStyle = 0x10020018; // 1 single, 2 double, 3 raised, 4 recessed
constexpr uint32_t BorderCold = 0x68020003;
constexpr uint32_t BorderHot = 0x68020004;
constexpr uint32_t TitleColors = 0x68020008; // pointer to 4 floats: cold and hot
constexpr uint32_t TitleColdColor = 0x68020009;
constexpr uint32_t TitleHotColor = 0x6802000A;
constexpr uint32_t BackColors = 0x68020005; // pointer to 4 floats: cold and hot
constexpr uint32_t BackColdColor = 0x68020006;
constexpr uint32_t BackHotColor = 0x68020007;
constexpr uint32_t Margins = 0x10020017; // all four
constexpr uint32_t MarginsLeftRight = 0x10020015;
constexpr uint32_t MarginsTopBottom = 0x10020016;
constexpr uint32_t MarginLeft = 0x10020011;
constexpr uint32_t MarginRight = 0x10020012;
constexpr uint32_t MarginTop = 0x10020013;
constexpr uint32_t MarginBottom = 0x10020014;
constexpr uint32_t Child = 0x68020002; // repeatable; each added with AddChild
constexpr uint32_t UserData = 0x68020001;
constexpr uint32_t RightClickHook = 0x6802000C; // pointer to a Hook, copied
constexpr uint32_t Disabled = 0x1002000D;
} // namespace ViewTag

// What a view asks for in layout (GetSizeHints).
struct SizeHints {
    int32_t minWidth = 1, minHeight = 1;
    int32_t maxWidth = 1000000, maxHeight = 1000000;
    int32_t preferredWidth = 10, preferredHeight = 10;
    float weight = 1.0f;
};

class View : public Object {
public:
    // The creation list is not read here: the factories apply it with SetAttrs.
    explicit View(TagList* creation = nullptr);
    // Releases the children (last first), clearing the parent and window links of those that
    // others still hold, and frees the title.
    ~View() override;

    void Setup(TagList* creation) override;
    bool SetAttrs(TagList* tags) override;
    bool GetAttr(uint32_t tag, void* out) override;

    // ---- Geometry and layout
    virtual void MoveTo(int32_t newX, int32_t newY); // moves the subtree along
    virtual void SetSize(int32_t w, int32_t h);
    virtual void BringToFront(); // last in the parent's vector: drawn last, hit first
    virtual void SendToBack();
    virtual void GetPos(int32_t& outX, int32_t& outY);
    virtual void GetSize(int32_t& outWidth, int32_t& outHeight);
    // MoveTo and SetSize; containers lay out their children here.
    virtual void SetBounds(int32_t newX, int32_t newY, int32_t w, int32_t h);
    // -1 for x or y keeps the position, for w or h takes the preferred size; the size is then
    // clamped to the limits (the maximum wins when the minimum exceeds it).
    virtual void FitBounds(int32_t& fitX, int32_t& fitY, int32_t& w, int32_t& h);
    virtual void GetSizeHints(SizeHints& hints);

    // ---- State
    virtual bool IsHot();     // hot, and neither the view nor an ancestor disabled
    virtual bool ShowsHot();  // IsHot unless a subclass draws a hot state of its own
    virtual bool IsVisible(); // shown and open
    virtual void SetShown(bool on);

    // ---- Tree
    // Refuses a view that has a parent already; takes one reference.
    virtual void AddChild(View* view);
    // Closes an open child, unlinks it and releases the reference (which may delete it).
    virtual void RemoveChild(View* view);
    // The deepest visible view under the point, or null; left and top edges inside, right and
    // bottom edges outside. The view does not test its own visibility.
    virtual View* FindViewAt(int32_t px, int32_t py);
    virtual bool HasChildAt(int32_t px, int32_t py);
    virtual bool Contains(View* view); // the view itself or a descendant

    // ---- Drawing, through CurrentEngine
    virtual void DrawSelf();
    virtual void DrawChildren();
    virtual void Draw();

    // ---- Life cycle
    virtual bool IsOpen();
    virtual void SetTitle(const char* text); // copied; null clears
    virtual const char* GetTitle();
    virtual void SetWindow(orvel_Tool* newWindow); // on the whole subtree
    virtual void Open();
    virtual void Close();
    virtual void RemoveFromWindow();
    // Null without help text; otherwise copies it into out when given, and answers non-null.
    virtual const char* GetHelpText(StrBuf* out);

    // ---- Input; true when handled (an unhandled key goes on to the parent)
    virtual bool LeftButtonDown(uint32_t modifiers);
    virtual bool LeftButtonUp(uint32_t modifiers);
    virtual bool LeftDoubleClick(uint32_t modifiers);
    virtual bool MiddleButtonDown(uint32_t modifiers);
    virtual bool MiddleButtonUp(uint32_t modifiers);
    virtual bool RightButtonDown(uint32_t modifiers);
    virtual bool RightButtonUp(uint32_t modifiers);
    virtual bool KeyDown(uint32_t key, uint32_t modifiers);
    virtual bool KeyUp(uint32_t key, uint32_t modifiers);
    virtual bool MouseMove(uint32_t modifiers);
    virtual bool MouseWheel(int32_t notches, uint32_t modifiers);
    virtual bool JogStep(int32_t step, uint32_t modifiers);
    virtual bool ShuttleMove(float position, uint32_t modifiers); // ring position -1..+1
    virtual void CaptureGained();
    virtual void CaptureLost();
    virtual void FocusGained();
    virtual void FocusLost();
    // Sets the flag on the view and its ancestors; an ancestor's override continues the walk.
    virtual void SetHot(bool on);
    // The timer tick, passed to every child (which may add or remove views meanwhile).
    virtual void Notify(uint32_t counter);

    // ---- Plain operations
    int32_t GetX() const { return x; }
    int32_t GetY() const { return y; }
    int32_t GetWidth() const { return width; }
    int32_t GetHeight() const { return height; }
    void SetX(int32_t newX) { x = newX; } // the children stay
    void SetPosition(int32_t newX, int32_t newY) { x = newX, y = newY; }
    View* FindViewById(int32_t wanted); // depth first, the view itself first
    View* GetTopLevel();                // the ancestor just below the window's root view
    bool RefusesFocus();                // by policy, else as the parent; no parent: false
    bool AnyDisabled();                 // the view or an ancestor

    orvel_Tool* window = nullptr;
    char* title = nullptr;
    const char* helpText = nullptr;
    const FontKey* font = nullptr;
    void* userData = nullptr;
    int32_t x = 0, y = 0;
    int32_t width = 0, height = 0;
    int32_t marginLeft = 0, marginRight = 0, marginTop = 0, marginBottom = 0;
    int32_t id = 0;
    bool shown = true;
    bool open = false;
    bool reservedA = false; // accepted and kept; nothing reads it
    bool clip = false;
    bool fill = false;
    bool tabStop = false;
    bool disabled = false;
    bool hot = false;
    bool reservedB = false, reservedC = false;
    int32_t focusPolicy = 0; // > 0: a click never takes the focus; < 0: always; 0: ask the parents
    View* parent = nullptr;
    std::vector<View*> children;
    float backColdColor[4], backHotColor[4];
    float titleColdColor[4], titleHotColor[4];
    Border* borderCold = nullptr; // not owned: normally a skin border item's
    Border* borderHot = nullptr;
    Hook rightClickHook;
    float weight = 1.0f;
    int32_t minWidth = 1, minHeight = 1;
    int32_t maxWidth = 1000000, maxHeight = 1000000;
    int32_t preferredWidth = 10, preferredHeight = 10;
};

// The larger of the cold and the hot border's value, per side (left, top, right, bottom).
struct BorderInsets {
    int32_t fill[4] = {0, 0, 0, 0};
    int32_t margin[4] = {0, 0, 0, 0};
    int32_t padding[4] = {0, 0, 0, 0};
};
BorderInsets GetBorderInsets(const View* view);
// What a container keeps free on one side (0 left, 1 top, 2 right, 3 bottom): the view's own
// margin and the borders' Padding, Margin and Fill.
int32_t ContainerInset(const View* view, const BorderInsets& borders, int side);

// The factory: a View built from (tag, value, ..., 0).
template <class... A> View* NewView(const A&... args) {
    return NewObject<View>(args...);
}

} // namespace orvel
