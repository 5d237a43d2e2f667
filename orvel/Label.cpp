#include "orvel/Label.h"

#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "orvel/Skin.h"
#include "platform/StrBuf.h"
#include "script/util/Utf8.h"

namespace orvel {

namespace {

SkinColor s_LabelText("Tool.Micon.Assign.TitleColor", 1, 1, 1, 1);

// White space of the C locale, never the user's.
bool IsAsciiSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool EndsLine(char c) {
    return c == '\0' || c == '\n';
}

} // namespace

Label::Label(TagList* creation) : Control(creation) {
    if (creation) {
        multiLine = creation->GetBool(LabelTag::MultiLine, false);
        wordWrap = creation->GetBool(LabelTag::WordWrap, false);
        alignment = creation->GetInt(LabelTag::Alignment, 2);
        if (const auto* hook = static_cast<const Hook*>(creation->GetPtr(LabelTag::TextHook, nullptr)))
            textHook = *hook;
    }
    autoWidth = !wordWrap;
    UpdateSize();
}

void Label::UpdateSize() {
    minWidth = preferredWidth = 1;
    DrawContext* dc = CurrentContext();
    if (!dc) return;
    dc->SetFont(font);
    int32_t w = 0, h = 0;
    dc->TextRectangle(" ", 1, 0, 0, nullptr, nullptr, nullptr, &h, 0);
    minHeight = preferredHeight = h;
    if (autoWidth && title) {
        dc->TextRectangle(title, -1, 0, 0, nullptr, nullptr, &w, nullptr, 0);
        minWidth = preferredWidth = w + 8;
    }
}

bool Label::SetAttrs(TagList* tags) {
    const bool resize =
        tags && (tags->Has(LabelTag::AutoWidth) || tags->Has(ViewTag::Title) || tags->Has(ViewTag::Font));
    if (tags && tags->Has(LabelTag::AutoWidth)) autoWidth = tags->GetBool(LabelTag::AutoWidth, autoWidth);
    const bool done = Control::SetAttrs(tags);
    if (resize) UpdateSize();
    return done;
}

void TextAnchor(const View* view, int32_t alignment, float& anchorX, float& anchorY) {
    const int32_t horizontal = (alignment >> 4) & 0xF, vertical = alignment & 0xF;
    const int32_t x = view->x, y = view->y, width = view->width, height = view->height;
    anchorX = horizontal == 1 ? x + width / 2.0f : horizontal == 2 ? float(x + width - 4) : float(x + 4);
    anchorY = vertical == 2 ? y + height / 2.0f : vertical == 3 ? float(y + height - 4) : float(y + 4);
}

size_t Label::LineLength(const char* text, int32_t limit, int32_t& lineHeight) {
    DrawContext* dc = CurrentContext();
    if (EndsLine(*text)) {
        // An empty line is as high as a blank.
        lineHeight = 0;
        dc->TextRectangle(" ", 1, 0, 0, nullptr, nullptr, nullptr, &lineHeight, 0);
        return 0;
    }
    size_t fitting = 0; // bytes of the characters known to fit
    for (;;) {
        const size_t end = size_t(NextUtf8Char(text + fitting) - text);
        int32_t w = 0, h = 0;
        dc->TextRectangle(text, int(end), 0, 0, nullptr, nullptr, &w, &h, 0);
        lineHeight = h;
        const char after = text[end];
        if (w <= limit) {
            if (EndsLine(after)) return end;
            fitting = end;
            continue;
        }
        if (EndsLine(after)) return end; // the last character may overhang
        if (wordWrap) {
            // Before the last white space from the second measured character to the one after
            // them (a word that ends there keeps its last character, overhanging).
            for (size_t i = end; i >= 1; --i)
                if (IsAsciiSpace(text[i])) return i;
        }
        // Between characters; a character wider than the label still makes a line of its own,
        // so the text always advances.
        return fitting ? fitting : end;
    }
}

void Label::DrawSelf() {
    View::DrawSelf();
    DrawContext* dc = CurrentContext();
    if (!dc) return;
    s_LabelText.Resolve();
    dc->SetColor(s_LabelText.red, s_LabelText.green, s_LabelText.blue, s_LabelText.alpha);
    dc->SetTextColor(s_LabelText.red, s_LabelText.green, s_LabelText.blue, s_LabelText.alpha);
    StrBuf buffer;
    const char* text = title;
    if (textHook.func) {
        buffer.Set(title ? title : "");
        CallHookTags(this, LabelTag::TextHook, &textHook, ViewTag::Title, title ? title : "",
                     LabelTag::HookBuffer, &buffer, 0);
        text = buffer.Text();
    }
    if (!text) return;

    // In multi-line mode the lines run down from the top.
    const int32_t code = multiLine ? (alignment & ~0xF) | 1 : alignment;
    float anchorX, anchorY;
    TextAnchor(this, code, anchorX, anchorY);
    dc->SetFont(font);
    const char* at = text;
    while (*at) {
        int32_t lineHeight = 0;
        const size_t length = LineLength(at, width - 8, lineHeight);
        dc->TextDrawAligned(at, int(length), anchorX, anchorY, code);
        if (!multiLine) break;
        anchorY += float(lineHeight + 2);
        if (anchorY > float(y + height - 8)) break;
        at += length;
        if (*at == '\n')
            ++at;
        else
            while (IsAsciiSpace(*at))
                ++at;
    }
}

} // namespace orvel
