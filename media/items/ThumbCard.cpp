// The drawing of a media item's card.
#include "media/items/ThumbCard.h"

#include "RenderDevices/LowLevel2/PathStrings.h"
#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "engine/RenderPicture.h"
#include "graph/LoaderRef.h"
#include "graph/NodeKinds.h"
#include "media/items/ThumbItem.h"
#include "orvel/DragValue.h"
#include "orvel/Skin.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Paints one item's card from back to front, so each later layer covers the earlier ones, and
// stops before the texts when the card is small. The skin entries below are shared by every card
// and resolved just before use by CardPainter, which sends fills to the Engine2D and lines and
// texts to its DrawContext. Colours and fonts set on the context stay in force until the next
// change, so the order of calls in DrawThumbItem decides how each line or text looks.
orvel::SkinColor g_CardTextBright("ThumbItem.TextBrightColor", 1, 1, 1, 1);
orvel::SkinColor g_CardTextBrightHot("ThumbItem.TextBrightHotColor", 1, 1, 1, 1);
orvel::SkinColor g_CardTextBrightCold("ThumbItem.TextBrightColdColor", 1, 1, 1, 1);
orvel::SkinColor g_CardTextShadow("ThumbItem.TextShadowColor", 1, 1, 1, 1);
orvel::SkinColor g_CardTextAudio("ThumbItem.TextAudioColor", 1, 1, 1, 1);
orvel::SkinColor g_CardBack("ThumbItem.BackColor", 1, 1, 1, 1);
orvel::SkinColor g_CardRect("ThumbItem.RectColor", 1, 1, 1, 1);
orvel::SkinColor g_CardOverlay("ThumbItem.OverlayColor", 1, 1, 1, 1);
orvel::SkinFont g_CardSmallFont("ThumbItem.SmallFont");
orvel::SkinFont g_CardFont("ThumbItem.Font");
orvel::SkinFont g_CardLargeFont("ThumbItem.LargeFont");
orvel::SkinPicture g_CardUpdateImage("ThumbItem.UpdateImage", 1, 1);

// A colour as the skin has it now.
orvel::SkinColor& CardColor(orvel::SkinColor& colour) {
    colour.Resolve();
    return colour;
}

// Clamps before scaling, so a product of alphas above 1 still fits a byte. The fraction is cut,
// not rounded: 0.5 gives 127, and 255 needs a full 1.0.
int CardByte(float component) {
    return int(std::clamp(component, 0.0f, 1.0f) * 255.0f);
}

// Lives for one drawing and owns neither pointer. The constructor reads the context through the
// engine, so the engine must not be null; DrawThumbItem checks both before making one.
class CardPainter {
public:
    CardPainter(Engine2D* engine) : engine(engine), context(engine->Context()) {}

    // Takes two corners, not a corner and a size. The factor multiplies the skin's own alpha: a
    // skin alpha of 0.5 with a factor of 0.5 fills at byte 63.
    void Fill(orvel::SkinColor& skin, float alphaFactor, float x1, float y1, float x2, float y2) {
        const orvel::SkinColor& c = CardColor(skin);
        engine->SetFillColor(CardByte(c.red), CardByte(c.green), CardByte(c.blue),
                             CardByte(c.alpha * alphaFactor));
        engine->FillRect(x1, y1, x2, y2);
    }
    // Sets the colour for the Rect and Line calls that follow on the context; Fill has its own
    // colour on the engine and does not read this one.
    void Colour(orvel::SkinColor& skin, float alphaFactor = 1.0f) {
        const orvel::SkinColor& c = CardColor(skin);
        context->SetColor(c.red, c.green, c.blue, c.alpha * alphaFactor);
    }
    void TextColour(orvel::SkinColor& skin) {
        const orvel::SkinColor& c = CardColor(skin);
        context->SetTextColor(c.red, c.green, c.blue, c.alpha);
    }
    // A skin without this font leaves the context on the font set before, so the text is still
    // drawn, perhaps in another size.
    void Font(orvel::SkinFont& font) {
        font.Resolve();
        if (font.font) context->SetFont(font.font);
    }
    enum Align { Left, Right, Centred };
    void Text(const char* text, float x, float y, Align align) {
        if (align == Right)
            context->TextDrawRight(text, -1, x, y);
        else if (align == Centred)
            context->TextDrawCentred(text, -1, x, y);
        else
            context->TextDraw(text, -1, x, y);
    }
    // The shadow 2 pixels right and down, then the text in its own colour.
    void Shadowed(const char* text, float x, float y, orvel::SkinColor& colour, Align align = Left) {
        TextColour(g_CardTextShadow);
        Text(text, x + 2, y + 2, align);
        TextColour(colour);
        Text(text, x, y, align);
    }

    Engine2D* engine;
    DrawContext* context;
};

} // namespace

void DrawThumbItem(Thumb_Item* item, float alpha, bool selected, bool details) {
    Engine2D* engine = CurrentEngine;
    if (!item || !engine || !engine->Context()) return;
    CardPainter paint(engine);
    DrawContext* context = paint.context;
    // Null for an item that is not a Thumb_Render; the update and farm values below then count as
    // false and 0.
    auto* rendered = dynamic_cast<Thumb_Render*>(item);
    _Loader* loader = GetThumbItemLoader(item);
    // Any running drag counts, not just this card's scrubbing. While one runs, the overlay and the
    // reference texts of a selected card are left out.
    const bool dragging = orvel::DragValue::ActiveId() != 0;
    if (selected) details = true;

    const RectI card = item->GetRect();
    const float l = float(card.left), t = float(card.top), r = float(card.right), b = float(card.bottom);
    const float w = r - l, h = b - t;
    const float scale = item->scale;

    // 1
    context->SetTextColor255(255, 255, 255, std::clamp(int(alpha * 255.0f), 0, 255));
    paint.Font(g_CardSmallFont);

    // 2: the farthest shadow card first.
    const int32_t references = loader ? int32_t(loader->refs.size()) : 0;
    // Three references draw shadows at offsets 6 and then 3, so the nearer covers the farther and
    // the card itself later covers both. One reference or none draws no shadow. The offset is in
    // canvas units and does not shrink with the scale.
    for (int32_t i = references - 1; i >= 1; --i) {
        const float d = float(3 * i);
        paint.Fill(g_CardBack, 1.0f, l + d, t + d, l + d + w, t + d + h);
        paint.Colour(g_CardRect, alpha);
        context->Rect(l + d - 1, t + d - 1, l + d + w + 1, t + d + h + 1);
    }

    // 3
    if (RenderPicture* picture = item->thumbPicture) {
        // The picture object keeps position, scale and alpha between drawings, so all of them are
        // set anew each time; the same picture may be drawn next at another place or opacity.
        picture->position[0] = l;
        picture->position[1] = t;
        picture->scale[0] = picture->scale[1] = scale;
        picture->colour[3] = std::clamp(alpha, 0.0f, 1.0f);
        picture->Draw();
    } else {
        paint.Fill(g_CardBack, alpha, l, t, r, b);
    }

    // 4, 5
    if (selected && !dragging) paint.Fill(g_CardOverlay, 1.0f, l, t, r, b);
    paint.Colour(g_CardRect, alpha);
    context->Rect(l - 1, t - 1, r + 1, b + 1);

    // 6: the position marker.
    const int32_t length = item->GetLength();
    // A still has no position to mark, and the test also keeps length - 1 from being a zero
    // divisor.
    if (length > 1) {
        // Held within 0 to length - 1, so the marker stays on the card even when the current frame
        // lies outside the item's length.
        const int32_t frame = std::max(std::min(item->currentFrame, length - 1), 0);
        const float f = float(frame) / float(length - 1);
        paint.Colour(item->scrubHot ? g_CardTextBright : g_CardTextBrightHot);
        if (scale > 0.8f) {
            // The bar runs up to the pointer, cut to whole pixels. On a card 192 wide at f = 0.5,
            // m is 176 * 0.5 + 4 = 92 and x is l + 96, the middle; f = 0 gives l + 8 and f = 1
            // gives l + 184, so the pointer stays 8 pixels inside both edges.
            const float m = std::trunc((w - 16) * f + 4);
            context->Rect(l + 4, t + 3, l + m + 1, t + 5);
            const float x = l + m + 4;
            // The rows step one pixel right down to the block in the middle and back again, which
            // forms a small pointer to the right.
            context->Line(x - 3, t + 1, x, t + 1);
            context->Line(x - 2, t + 2, x + 1, t + 2);
            context->Rect(x - 1, t + 3, x + 2, t + 5);
            context->Line(x - 2, t + 5, x + 1, t + 5);
            context->Line(x - 3, t + 6, x, t + 6);
        } else {
            // Small cards get a plain line without the pointer. It ends at l + 5 for the first
            // frame and at r - 3 for the last.
            context->Line(l + 4, t + 2, l + 1 + std::trunc((w - 8) * f + 4), t + 2);
        }
    }

    // 7: the badge of an item processed outside.
    const bool farming = rendered && rendered->farming;
    const int32_t percent = rendered ? rendered->farmPercent : 0;
    if ((rendered && rendered->updatePending) || percent > 0 || (farming && percent == 0)) {
        g_CardUpdateImage.Resolve();
        // A skin without the image, or an image without a sprite, simply shows no badge.
        if (Sprite* badge = g_CardUpdateImage.picture ? g_CardUpdateImage.picture->sprite : nullptr) {
            badge->x = r + 1;
            badge->y = b + 1;
            badge->scaleX = badge->scaleY = scale;
            badge->Draw();
        }
    }

    // 8
    if (!(scale > 0.9f)) return;

    // One buffer serves all formatted texts below, so each must be drawn before the next is
    // formatted. Longer texts, such as a long output name, are cut at 319 characters.
    char text[320];
    // 9
    std::snprintf(text, sizeof text, "%d:%d", item->currentFrame + 1, length);
    // Frames count from 0 in the item and from 1 on the card: frame 0 of 100 reads "1:100". Unlike
    // the marker, the counter shows the current frame unclamped.
    paint.Shadowed(text, l + 4, t + 14, g_CardTextBright);

    if (loader) {
        // 11
        if (details) {
            StrBuf name;
            GetFrameDisplayName(item, name);
            paint.TextColour(g_CardTextBright);
            paint.Text(name.Text() ? name.Text() : "", l + 2, b - 7, CardPainter::Left);
        }
        // 12: the first reference, its selected output and its range.
        const LoaderRef* first = references > 0 ? loader->refs.front() : nullptr;
        if (selected && first && !first->outputs.empty() && !dragging) {
            const int32_t output = loader->GetRefOutput();
            char shortened[256] = {};
            AbbreviatePath(first->file.c_str(), shortened, sizeof shortened);
            paint.Shadowed(FindFileName(shortened), l + 6, t + 24, g_CardTextBright);
            // An output index the comp no longer has shows no name.
            const bool known = output >= 0 && size_t(output) < first->outputs.size();
            // The output index is also shown from 1: index 1 of three outputs reads "2/3" after
            // the name.
            std::snprintf(text, sizeof text, "%s : %d/%d",
                          known ? first->outputs[size_t(output)]->name.c_str() : "", output + 1,
                          int32_t(first->outputs.size()));
            paint.Shadowed(text, l + 6, t + 34, g_CardTextBright);
            if (first->useCompRange) {
                std::snprintf(text, sizeof text, "Using range [%d-%d]", first->renderStart, first->renderEnd);
                paint.Shadowed(text, l + 6, t + 44, g_CardTextBright);
            }
        }
        // 13
        if (references > 0) {
            if (!selected) {
                if (references > 1)
                    std::snprintf(text, sizeof text, "Comp:%d", references);
                else
                    std::snprintf(text, sizeof text, "Comp");
                paint.Shadowed(text, r - 3, t + 14, g_CardTextBrightCold, CardPainter::Right);
            }
            paint.Font(g_CardLargeFont);
            // "S" stands for a farmed item with no progress yet; any progress above 0 replaces it
            // with the number, even when the farming flag is off. Unlike the badge, this text
            // needs a loader with at least one reference.
            if (farming && percent == 0)
                paint.Shadowed("S", r - 1, b - 15, g_CardTextBright, CardPainter::Right);
            else if (percent > 0) {
                std::snprintf(text, sizeof text, "%d", percent);
                paint.Shadowed(text, r - 1, b - 15, g_CardTextBright, CardPainter::Right);
            }
        }
        // 14
        if (loader->refAudioFilename && *loader->refAudioFilename) {
            paint.Font(g_CardFont);
            paint.Shadowed("A", r - 10, t + 13, g_CardTextAudio, CardPainter::Right);
        }
    }

    // 15
    paint.Font(g_CardFont);
    paint.TextColour(g_CardTextBright);
    // State 0 adds no text. Halving as integers keeps the centred text on whole pixels from the
    // card's corner: a width of 173 gives 86.
    if (item->renderState == 1)
        paint.Text("Processing", r - 5, t + 18, CardPainter::Right);
    else if (item->renderState == 2)
        paint.Text("Missing", l + float(int32_t(w) / 2), t + float(int32_t(h) / 2) + 3, CardPainter::Centred);
}
