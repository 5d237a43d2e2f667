/*
 * Implements a push button, a box with a check mark in two looks, and a group that lets one such
 * box be chosen. The skin borders and pictures are file-level objects shared by all instances. A
 * click acts in LeftButtonDown, which calls the control's stored hook. The group puts its own
 * ItemClicked into the hook of each box, sets all the boxes there and then calls the hook its
 * creator gave.
 */
#include "orvel/Button.h"

#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "engine/EngineTexture.h"
#include "orvel/Skin.h"

#include <cstring>

namespace orvel {

namespace {

SkinBorder s_ButtonCold("Button.Border.Cold");
SkinBorder s_ButtonHot("Button.Border.Hot");
// Box, hot box and mark of each look (index 0 look 1, index 1 look 2).
SkinPicture s_BoxCold[2] = {SkinPicture("CheckBox.ColdImage", 0, 0),
                            SkinPicture("RadioButton.ColdImage", 0, 0)};
SkinPicture s_BoxHot[2] = {SkinPicture("CheckBox.HotImage", 0, 0), SkinPicture("RadioButton.HotImage", 0, 0)};
SkinPicture s_BoxMark[2] = {SkinPicture("CheckBox.CheckMarkImage", 0, 0),
                            SkinPicture("RadioButton.CheckMarkImage", 0, 0)};

// A box without its picture takes this neutral size.
constexpr int32_t kMissingImageSize = 16;

// Gives null for an object of another class or a picture without a loaded texture, so a result
// that isn't null can go straight to Width and Height, which read the texture without checking it.
Sprite* SpriteOf(Object* object) {
    auto* picture = dynamic_cast<PlxPicture*>(object);
    return picture && picture->sprite && picture->sprite->texture ? picture->sprite : nullptr;
}

int32_t Width(const Sprite* sprite) {
    return sprite ? int32_t(sprite->texture->width) : 0;
}
int32_t Height(const Sprite* sprite) {
    return sprite ? int32_t(sprite->texture->height) : 0;
}

// Hot draws with the cold title colour, cold with the hot one.
void UseCrossedTitleColor(View* view, bool isHot) {
    if (!CurrentEngine || !CurrentEngine->Context()) return;
    const float* c = isHot ? view->titleColdColor : view->titleHotColor;
    CurrentEngine->Context()->SetColor(c[0], c[1], c[2], c[3]);
    CurrentEngine->Context()->SetTextColor(c[0], c[1], c[2], c[3]);
}

} // namespace

// ---- Button --------------------------------------------------------------------------------------

Button::Button(TagList* creation) : Control(creation) {
    minWidth = minHeight = 8;
    preferredWidth = preferredHeight = 22;
    // Both borders are resolved before their pointers are read below.
    s_ButtonCold.Resolve();
    s_ButtonHot.Resolve();
    borderCold = s_ButtonCold.border;
    borderHot = s_ButtonHot.border;
}

Button::~Button() {
    // Gives back the references SetAttrs took.
    for (Object*& object : objects)
        if (object) {
            object->DecRef();
            object = nullptr;
        }
}

void Button::Setup(TagList* creation) {
    const Hook* hook =
        creation ? static_cast<const Hook*>(creation->GetPtr(ButtonTag::Hook, nullptr)) : nullptr;
    // Copied by value, so the creator may pass a hook that lives on its stack.
    if (hook) pressHook = *hook;
}

bool Button::SetAttrs(TagList* tags) {
    if (tags) {
        // The order here fixes the slots: DrawSelf reads the cold picture from 0 and the hot one
        // from 1.
        const uint32_t objectTags[4] = {ButtonTag::ColdPicture, ButtonTag::HotPicture, ButtonTag::HeldObjectA,
                                        ButtonTag::HeldObjectB};
        for (int i = 0; i < 4; ++i) {
            const uint64_t* item = tags->Find(objectTags[i]);
            // A tag that is absent leaves its slot alone, while a tag with a null value empties
            // it.
            if (!item) continue;
            auto* object = static_cast<Object*>(TagList::ItemValue(item));
            if (object == objects[i]) continue;
            // The new object is held before the old one is released, in case the old one has the
            // last reference to it.
            if (object) object->IncRef();
            if (objects[i]) objects[i]->DecRef();
            objects[i] = object;
        }
    }
    return View::SetAttrs(tags);
}

void Button::DrawSelf() {
    View::DrawSelf();
    if (!CurrentEngine || !CurrentEngine->Context()) return;
    DrawContext* dc = CurrentEngine->Context();
    const bool isHot = IsHot();
    UseCrossedTitleColor(this, isHot);
    Sprite* sprite = isHot ? SpriteOf(objects[1]) : SpriteOf(objects[0]);
    // A hot button without a usable hot picture shows the cold one.
    if (isHot && !sprite) sprite = SpriteOf(objects[0]);
    const char* text = GetTitle();
    int32_t textWidth = 0;
    if (text) {
        dc->SetFont(font);
        int left = 0, top = 0, w = 0, h = 0;
        dc->TextRectangle(text, -1, 0, 0, &left, &top, &w, &h, 2);
        textWidth = w;
    }
    // The gap of 4 counts only between a picture and a text. In a width of 100, a picture of 16
    // and a text of 40 make 60, so the picture starts at x + 20 and the text at x + 40. Content
    // wider than the button sticks out on both sides.
    const int32_t content = Width(sprite) + textWidth + (sprite && text ? 4 : 0);
    int32_t at = x + (width - content) / 2;
    if (sprite) {
        sprite->DrawAt(at, y + (height - Height(sprite)) / 2);
        at += Width(sprite) + 4;
    }
    if (text) dc->TextDrawAligned(text, -1, float(at), float(y + height / 2), 2);
}

bool Button::LeftButtonDown(uint32_t modifiers) {
    View::LeftButtonDown(modifiers);
    // The hook may lead to AnswerDialog::Press, which may delete the dialog holding this button,
    // so no member is used after the call.
    CallHookTags(this, ButtonTag::Hook, &pressHook, ButtonTag::Modifiers, modifiers, 0);
    return true;
}

// Takes the release without acting, since the press has already called the hook.
bool Button::LeftButtonUp(uint32_t) {
    return true;
}

// ---- CheckBox ------------------------------------------------------------------------------------

CheckBox::CheckBox(TagList* creation) : Control(creation) {
    SizeForLook();
}

// Look 2 takes the second set of pictures and any other value the first. Without a picture the box
// gets 16 + 8 = 24 by 16. The title is not counted, so whoever lays out the box must give it the
// extra width.
void CheckBox::SizeForLook() {
    Sprite* box = s_BoxCold[look == 2 ? 1 : 0].GetSprite();
    const int32_t w = box ? Width(box) : kMissingImageSize, h = box ? Height(box) : kMissingImageSize;
    minWidth = preferredWidth = w + 8;
    minHeight = preferredHeight = h;
}

bool CheckBox::SetAttrs(TagList* tags) {
    if (tags) {
        if (const uint64_t* item = tags->Find(ButtonTag::Look)) {
            look = TagList::ItemInt(item);
            // The two looks can have pictures of different sizes, so the minimum and preferred
            // sizes are taken again.
            SizeForLook();
        }
        if (const uint64_t* item = tags->Find(ButtonTag::Checked)) checked = TagList::ItemBool(item);
        if (const auto* hook = static_cast<const Hook*>(tags->GetPtr(ButtonTag::Hook, nullptr)))
            changeHook = *hook;
    }
    return View::SetAttrs(tags);
}

// For Checked, out receives a single byte, 0 or 1; a caller that reads a wider type must clear it
// first.
bool CheckBox::GetAttr(uint32_t tag, void* out) {
    if (tag == ButtonTag::Checked) {
        *static_cast<uint8_t*>(out) = checked ? 1 : 0;
        return true;
    }
    return View::GetAttr(tag, out);
}

void CheckBox::DrawSelf() {
    View::DrawSelf();
    if (!CurrentEngine || !CurrentEngine->Context()) return;
    const bool isHot = IsHot();
    UseCrossedTitleColor(this, isHot);
    const int kind = look == 2 ? 1 : 0;
    Sprite* box = (isHot ? s_BoxHot[kind] : s_BoxCold[kind]).GetSprite();
    Sprite* mark = checked ? s_BoxMark[kind].GetSprite() : nullptr;
    const int32_t cy = y + height / 2;
    if (box) box->DrawAt(x + 4, cy - Height(box) / 2);
    // The mark is centred on the box: a mark of 10 on a box of 16 starts 3 further right, at x +
    // 7.
    if (mark) mark->DrawAt(x + 4 + (Width(box) - Width(mark)) / 2, cy - Height(mark) / 2);
    if (const char* text = GetTitle()) {
        DrawContext* dc = CurrentEngine->Context();
        dc->SetFont(font);
        // The 8 is 4 before the box and 4 after it. A missing picture still counts as 16, as in
        // SizeForLook, so the text then starts at x + 24.
        dc->TextDrawAligned(text, -1, float(x + (box ? Width(box) : kMissingImageSize) + 8), float(cy), 2);
    }
}

bool CheckBox::LeftButtonDown(uint32_t modifiers) {
    View::LeftButtonDown(modifiers);
    // Changes before the call, so the hook gets the new state.
    checked = !checked;
    CallHookTags(this, ButtonTag::Hook, &changeHook, ButtonTag::Checked, checked ? 1 : 0, 0);
    return true;
}

// ---- RadioButtons --------------------------------------------------------------------------------

RadioButtons::RadioButtons(TagList* creation) : GroupView(creation) {
    orientation = 1;
    spacing = creation ? creation->GetInt(GroupTag::Spacing, 4) : 4;
    if (!creation) return;
    // Titles and pointers are paired by position, not by where they stand in the list between each
    // other. With three titles and two pointers, the third box gets null.
    const uint64_t* pointerItem = creation->Find(ButtonTag::ItemPointer);
    int32_t index = 0;
    for (const uint64_t* title = creation->Find(ButtonTag::ItemTitle); title;
         title = creation->FindNext(ButtonTag::ItemTitle, title), ++index) {
        void* itemPointer = pointerItem ? TagList::ItemValue(pointerItem) : nullptr;
        if (pointerItem) pointerItem = creation->FindNext(ButtonTag::ItemPointer, pointerItem);
        // Indexes count from 0 here, and ButtonTag::Index uses the same count. CheckBox::SetAttrs
        // copies the hook, so the local may go.
        Hook hook{this, &RadioButtons::ItemClicked, index, itemPointer};
        CheckBox* box = NewCheckBox(ViewTag::Title, static_cast<const char*>(TagList::ItemValue(title)),
                                    ButtonTag::Look, 2, ButtonTag::Hook, &hook, 0);
        AddChild(box);
        items.push_back(box);
    }
    if (const auto* hook = static_cast<const Hook*>(creation->GetPtr(ButtonTag::Hook, nullptr)))
        selectionHook = *hook;
}

bool RadioButtons::SetAttrs(TagList* tags) {
    if (tags)
        if (const uint64_t* item = tags->Find(ButtonTag::Index)) {
            const int32_t index = TagList::ItemInt(item);
            // -1 leaves the choice as it is. Any other index without a box, such as 5 among three,
            // unchecks them all. The selection hook is not called from here.
            if (index != -1)
                for (size_t i = 0; i < items.size(); ++i)
                    items[i]->SetChecked(int32_t(i) == index);
        }
    return GroupView::SetAttrs(tags);
}

intptr_t RadioButtons::ItemClicked(void* target, Object*, uint32_t, int32_t index, void* item, TagList*) {
    auto* group = static_cast<RadioButtons*>(target);
    // The clicked box ends checked even when its own click had just unchecked it.
    for (size_t i = 0; i < group->items.size(); ++i)
        group->items[i]->SetChecked(int32_t(i) == index);
    // Called once the boxes are settled, so the hook sees the final choice. A click on the box
    // already chosen calls it again.
    CallHookTags(group, ButtonTag::Hook, &group->selectionHook, ButtonTag::Index, index,
                 ButtonTag::ItemPointer, item, 0);
    return 0;
}

} // namespace orvel
