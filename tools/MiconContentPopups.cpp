// The custom-field popup and the notes popup on the mini-icon popups' shared frame.
#include "tools/MiconPopups.h"

#include "app/App_Plx.h"
#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "graph/Tracks.h"
#include "media/items/ThumbItem.h"
#include "media/metadata/MetaData.h"
#include "orvel/Skin.h"
#include "platform/Log.h"
#include "platform/LoopClock.h"
#include "platform/StrBuf.h"
#include "platform/Window.h"
#include "project/ProjectServices.h"
#include "project/document/PlxProject.h"
#include "project/document/ProjectWatcher.h"
#include "script/core/ScriptVal.h"
#include "views/MiconTables.h"
#include "views/PaneViews.h"
#include "views/ReviewToolServices.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace {

// A copy of the "Custom" list, taken under the MIcon lock and released before any record lock: the
// metadata thread takes a record's lock first, so holding both in either order could deadlock.
ScriptVal CustomFieldsCopy() {
    ScriptVal copy;
    if (!ThePlx) return copy;
    std::scoped_lock guard(ThePlx->lock);
    const ScriptVal& list = ThePlx->miconTables.FindKeyConst("Custom");
    if (list.IsTable()) copy = list;
    return copy;
}

// The entry's key path into the metadata; null when it has none (a "Metadata" that is no text
// leads nowhere).
const ScriptVal* CustomFieldPath(const ScriptVal& entry) {
    if (!entry.IsTable()) return nullptr;
    const ScriptVal& path = entry.FindKeyConst("Metadata");
    return path.IsNil() ? nullptr : &path;
}

// The value under the key path; null when the path leads nowhere or to nil.
const ScriptVal* CustomFieldValue(const ScriptVal* table, const ScriptVal& path) {
    const ScriptVal* value = table ? table->FindKeyNestConst(path) : nullptr;
    return value && !value->IsNil() ? value : nullptr;
}

// The media or metadata of a version that did not answer in time, named once.
void CustomWaitWarning(Thumb_Item* card, int32_t column, int32_t version) {
    const char* name = card ? card->Name() : nullptr;
    LogPrintf(1,
              "WARNING: custom sub: the media of '%s' (clip %d, version %d) did not load within %g seconds\n",
              name ? name : "", column, version, Custom_Tool::kMediaWaitSeconds);
}

} // namespace

// ---- The custom-field popup ----

Custom_Tool::Custom_Tool() : MiconPopup_Tool(MiconCustomKind()) {}

MetaData* Custom_Tool::HeldRecord() const {
    return static_cast<MetaData*>(record.Get());
}

void Custom_Tool::OpenContent() {
    record.Reset();
}

bool Custom_Tool::MayOpenDialog(_TrackM* track, int32_t clip, int32_t version) const {
    if (!track || clip < 0 || clip >= TrackClipCount(track)) return false;
    return ClipFindVersion(TrackClipAt(track, clip), version) != nullptr;
}

void Custom_Tool::EndPass(const Pass& pass) {
    if (record || !OpenProject()) return;
    Thumb_Item* shown = ShownCard();
    if (!shown || shown->Render(static_cast<brelView*>(nullptr), nullptr, 10) != 0) return;
    MetaData* taken = nullptr;
    if (shown->GetMetaData(&taken) && taken) {
        record.Reset(taken);
        taken->DecRef(); // the reference GetMetaData gave is now the holder's
    }
}

void Custom_Tool::DrawContent(const Pass& pass) {
    DrawContext* context = pass.engine ? pass.engine->Context() : nullptr;
    if (!context) return;
    const ScriptVal fields = CustomFieldsCopy();
    if (!fields.IsTable()) return;
    std::vector<const ScriptVal*> entries;
    for (int32_t i = 1;; ++i) {
        const ScriptVal& entry = fields.FindKeyConst(double(i));
        if (entry.IsNil()) break;
        if (entry.IsTable()) entries.push_back(&entry);
    }
    // N: the widest name.
    int32_t widest = 0;
    for (const ScriptVal* entry : entries) {
        const std::string label = MiconEntryLabel(*entry);
        const RectI rect =
            MiconMeasure(context, label.data(), label.size(), layout.left + 20, layout.firstRow);
        widest = std::max(widest, rect.right - rect.left);
    }
    auto* held = static_cast<MetaData*>(record.Get());
    if (!held) return;

    float title[4];
    MiconSkinRGBA(kind.titleColor, title);
    const int32_t width = layout.right - layout.left; // twice the card's box
    const int32_t nameLimit = width - 30;
    const int32_t valueLimit = width - widest - 50;
    held->ObtainLock();
    const ScriptVal* data = held->GetData(nullptr);
    const ScriptVal* schema = held->GetSchema(nullptr);
    const ScriptVal noSchema;
    StrBuf formatted;
    int32_t y = layout.firstRow;
    for (size_t i = 0; i < entries.size() && y < layout.bottom; ++i, y += layout.rowHeight) {
        const ScriptVal& entry = *entries[i];
        float colour[4];
        if (entry.FindKeyConst("Color").IsTable()) {
            MiconEntryColor(entry, colour);
            colour[3] = 1.0f;
        } else {
            std::copy(title, title + 4, colour);
        }
        MiconTextColour(context, colour, 1.0f);
        const std::string label = MiconEntryLabel(entry);
        context->TextDraw(label.data(), int(MiconFittingPrefix(pass.engine, label, nameLimit)),
                          float(layout.left + 20), float(y));
        const ScriptVal* path = CustomFieldPath(entry);
        if (!path) continue;
        if (const ScriptVal* value = CustomFieldValue(data, *path)) {
            const ScriptVal* described = schema ? schema->FindKeyNestConst(*path) : nullptr;
            const std::string text =
                MetaData::FormatValue(&formatted, described ? *described : noSchema, *value);
            context->TextDraw(text.data(), int(MiconFittingPrefix(pass.engine, text, valueLimit)),
                              float(layout.left + widest + 40), float(y));
        }
        DrawSubLabel(pass, context, y);
    }
    held->ReleaseLock();
}

bool Custom_Tool::ClickContent(const Pass& pass) {
    DrawContext* context = pass.engine ? pass.engine->Context() : nullptr;
    if (!context) return false;
    const ScriptVal fields = CustomFieldsCopy();
    if (!fields.IsTable()) return false;
    // Rows as drawn (one per table entry), with no bottom limit: every entry has its row here,
    // also those below the box.
    int32_t y = layout.firstRow;
    for (int32_t i = 1;; ++i) {
        const ScriptVal& entry = fields.FindKeyConst(double(i));
        if (entry.IsNil()) return false;
        if (!entry.IsTable()) continue;
        if (PointInRect(pass.pointer, SubLabelRect(context, y))) {
            if (CustomFieldPath(entry) && record) BuildFieldSub(entry);
            return true;
        }
        y += layout.rowHeight;
    }
}

void Custom_Tool::BuildFieldSub(const ScriptVal& entry) {
    auto* held = static_cast<MetaData*>(record.Get());
    const ScriptVal* path = CustomFieldPath(entry);
    if (!held || !path) return;
    // The key path and this version's value are copied: the list and the record may change while
    // the walk below lets messages run.
    const ScriptVal key = *path;
    bool present = false;
    ScriptVal wanted;
    held->ObtainLock();
    if (const ScriptVal* value = CustomFieldValue(held->GetData(nullptr), key)) {
        present = true;
        wanted = *value;
    }
    held->ReleaseLock();
    const std::string name = MiconEntryText(entry, "Name", "CustomSub");

    PlxProject* building = OpenProject();
    auto* cut = dynamic_cast<View_Cut*>(view);
    void* shownTrack = cut ? cut->LoadedTrack() : nullptr;
    // What the messages run during a wait may have done: closed the project, or loaded another
    // track into the view. Then the walk stops.
    auto stillThere = [&] {
        const std::vector<PlxProject*> open = Projects().OpenProjects();
        return std::find(open.begin(), open.end(), building) != open.end() &&
               (!cut || cut->LoadedTrack() == shownTrack);
    };
    // Sleeps a millisecond of the loop's time with the window kept alive; false once the version's
    // time is up.
    auto pause = [](const LoopStopwatch& waited) {
        TheLoopClock().Sleep(0.001);
        DispatchPendingMessages();
        return waited.Elapsed() < kMediaWaitSeconds;
    };
    BuildMatchingSub(name.c_str(), [&](int32_t column, int32_t version, RenderNode*) {
        Thumb_Item* card = cut ? cut->GridItem(column, version) : nullptr;
        if (!card) return Verdict::NoMatch;
        // The card may be replaced by the view while messages run: it is held until its answer.
        orvel::ObjRef holdCard(card);
        LoopStopwatch waited;
        bool inTime = true;
        int32_t answer = card->Render(static_cast<brelView*>(nullptr), nullptr, 8);
        while (answer == 1 && (inTime = pause(waited))) {
            if (!stillThere()) return Verdict::Stop;
            answer = card->Render(static_cast<brelView*>(nullptr), nullptr, 8);
        }
        if (!stillThere()) return Verdict::Stop;
        if (!inTime) {
            CustomWaitWarning(card, column, version);
            return Verdict::NoMatch;
        }
        // Missing media never matches.
        if (answer != 0) return Verdict::NoMatch;
        MetaData* other = nullptr;
        if (!card->GetMetaData(&other) || !other) return Verdict::NoMatch;
        orvel::ObjRef holdRecord(other);
        other->DecRef(); // the reference GetMetaData gave is now holdRecord's
        while (other->GetState() != kMetaStateComplete && (inTime = pause(waited)))
            if (!stillThere()) return Verdict::Stop;
        if (!stillThere()) return Verdict::Stop;
        if (!inTime) {
            CustomWaitWarning(card, column, version);
            return Verdict::NoMatch;
        }
        other->ObtainLock();
        const ScriptVal* value = CustomFieldValue(other->GetData(nullptr), key);
        const bool match = value ? present && *value == wanted : !present;
        other->ReleaseLock();
        return match ? Verdict::Match : Verdict::NoMatch;
    });
}

// ---- The notes popup ----

bzInfo_Tool::bzInfo_Tool() : MiconPopup_Tool(MiconInfoKind()) {}

void bzInfo_Tool::DrawContent(const Pass& pass) {
    DrawContext* context = pass.engine ? pass.engine->Context() : nullptr;
    if (!context) return;
    float text[4];
    MiconSkinRGBA(kind.textColor, text);
    MiconTextColour(context, text, 1.0f);
    const int32_t h = layout.lineHeight;
    Thumb_Item* shown = ShownCard();
    PlxProject* owner = shown ? shown->project : nullptr;
    if (!owner) {
        LogPrintf(2, "ERROR: point item doesnt have project\n");
        return;
    }
    Thumb_Item* item = owner->FindOriginalItem(shown);
    const char* name = item ? item->Name() : nullptr;
    ProjectChat* chat = name ? owner->GetChat(name) : nullptr;
    if (!chat) return;
    ProjectWatcherPromote(ThePlx, name);
    std::vector<std::string> lines;
    chat->WrapLines(lines, layout.right - layout.left - 20);
    const int32_t n = int32_t(std::min<size_t>(lines.size(), INT32_MAX));
    if (n == 0 || h <= 0) return;
    // The card's scroll position: lines back from the newest.
    const int32_t s = std::clamp(shown->chatLineOffset, 0, n);
    shown->chatLineOffset = s;
    const int32_t v = (layout.bottom - layout.top - 29) / h;
    int32_t first = 0, last = n - 1;
    if (v < n) {
        last = n - s - 1;
        first = last - v;
        if (first < 0) {
            first = 0;
            last = v;
        }
    }
    int32_t y = layout.top + 37;
    for (int32_t i = first; i <= last; ++i) {
        const std::string& line = lines[size_t(i)];
        if (line.empty()) {
            y += h / 2;
            continue;
        }
        context->TextDraw(line.data(), int(line.size()), float(layout.left + 10), float(y));
        y += h;
    }
}

bool bzInfo_Tool::ClickContent(const Pass& pass) {
    if (!pass.doubleClick) return false;
    PlxProject* open = OpenProject();
    if (!open) return true;
    if (Projects().FilePath(open).empty()) {
        // A chat needs the project's folder: it has to be saved first.
        ReviewTools().ShowDialogBox(3, pass.pane, open, "");
        return true;
    }
    Window* window = PaneWindow(pass.pane);
    const PointI pointer = window ? window->GetMousePos() : PointI{0, 0};
    const int32_t x = pointer.x + (window ? window->GetScreenX() : 0);
    const int32_t y = pointer.y + (window ? window->GetScreenY() : 0);
    if (ThePlx) ThePlx->OpenChat(open, ShownCard(), (uint64_t(uint32_t(y)) << 32) | uint32_t(x));
    return true;
}
