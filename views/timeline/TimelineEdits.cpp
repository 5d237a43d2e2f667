// The timeline panel's edits of the shown track: each builds Lua text that the application runs
// with an undo record and a console echo, so that the edit history can undo it. Every name and
// file name goes into the text as a quoted Lua literal.
#include "graph/LoaderRef.h"
#include "graph/NodeKinds.h"
#include "graph/TrackNodes.h"
#include "graph/Tracks.h"
#include "project/EditHistory.h"
#include "project/EditScripts.h"
#include "project/ProjectServices.h"
#include "script/util/LuaQuote.h"
#include "views/PlayerHost.h"
#include "views/timeline/PlayerControls.h"
#include "views/timeline/TrackView.h"

#include <cstdarg>
#include <cstdio>

namespace orvel {

namespace {

// Carries out clip edits in two stages: a builder finds the clip, checks that the edit is possible
// and returns the script, then RunEdit runs it. A refused edit is empty text, which RunEdit
// ignores. EditHeader writes the opening lines, whose Lua variables the later lines rely on.
// Dissolves take their text from ScriptClipDissolve instead, and the methods that change several
// at once hold an undo record open around them.
void EditAppendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void EditAppendf(std::string& out, const char* format, ...) {
    // Longer output is cut at 255 characters, so only short lines with numbers are formatted here;
    // names and file names are appended to the string directly.
    char line[256];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    out += line;
}

void EditQuotedLine(std::string& out, const char* prefix, const std::string& text, const char* suffix) {
    out += prefix;
    AppendLuaQuoted(out, text);
    out += suffix;
}

// A clip value as the texts use it: truncated to a whole number.
int32_t EditTruncated(RenderNode* node, int32_t position) {
    // A null node gives 0. The cast cuts toward zero, so 12.9 becomes 12.
    return node ? int32_t(NodeGetValueAt(node, position)) : 0;
}

RenderNode* EditNode(void* clip) {
    // The address is taken over unadjusted, so the object must begin with its node.
    return reinterpret_cast<RenderNode*>(clip);
}

} // namespace

// The named header ("proj = App():Project( name )") or the active-project header, then the sub,
// the track and, with withClip, the clip lines; false when the project or the sub item is missing.
static bool EditHeader(TrackView& panel, std::string& out, bool named, int32_t clipIndex, bool withClip) {
    PlxProject* project = Projects().ActiveProject();
    void* sub = project && panel.subLibrary ? Projects().FindItemByGraph(project, panel.subLibrary) : nullptr;
    if (!project || !sub || !panel.track) return false;
    if (named)
        EditQuotedLine(out, "proj = App():Project( ", Projects().ProjectName(project), " )\n");
    else
        out += "proj = App():Project()\n";
    EditQuotedLine(out, "sub = proj:SubGet( ", Projects().ItemName(sub), " )\n");
    EditQuotedLine(out, "track = sub:TrackGet( ", panel.track->node ? panel.track->node->name : std::string(),
                   " )\n");
    // The index is the clip's place when the text is built, so the script has to run before clips
    // are added or removed.
    if (withClip) EditAppendf(out, "clip = track:ClipGet( %d )\n", clipIndex);
    return true;
}

void TrackView::RunEdit(const std::string& text) {
    if (text.empty()) return;
    ThePlayerHost().RunScript(1, text.c_str(), true, true);
    Projects().SetNeedsSaving(Projects().ActiveProject());
}

// ---- Split ----

std::string TrackView::SplitScript(int32_t frame) {
    if (!Projects().AllowChanges(Projects().ActiveProject(), true) || !track) return {};
    // A split acts on the panel's current clip, not on a lookup by the given frame, so that clip
    // is brought up to date first.
    UpdateCurrentClip();
    _ClipM* clip = currentClip;
    const int32_t index = clip ? TrackClipIndex(track, EditNode(clip)) : -1;
    if (index < 0) return {};
    // A frame of -1 means the bar's own frame, or 0 without a bar.
    const int32_t a = frame == -1 ? (controls ? controls->GetFrame() : 0) : frame;
    const int32_t in = EditTruncated(EditNode(clip), kClipParamIn),
                  out = EditTruncated(EditNode(clip), kClipParamOut);
    // Each part must keep at least one frame: a clip from 10 to 50 can be cut at 11 to 49.
    if (!(in < a && a < out)) return {};
    void* item = ClipGetVersionItem(clip, 0);
    if (!item) return {};
    _ClipV* first = ClipFindVersion(clip, 0);
    const int32_t mediaIn = first ? int32_t(ClipGetRaw(EditNode(first), "mediaIn")) : 0;
    std::string text;
    if (!EditHeader(*this, text, false, index, true)) return {};
    EditAppendf(text, "clip:OutPoint( %d )\n", a);
    EditQuotedLine(text, "item = proj:ItemGet( ", Projects().ItemName(item), " )\n");
    _Loader* loader = GetObjectLoader(item);
    // A loader without media has no drop call; "tempitem = proj:" alone would not run.
    const std::string drop = loader ? Projects().ItemDropScript(loader->node) : std::string();
    if (!drop.empty()) {
        text += "tempitem = proj:" + drop + "\n";
        // The new item gets each media reference with its output and range, so that the second
        // part reads the same files.
        for (const LoaderRef* reference : loader->refs) {
            text += "tempitem:RefFilename(";
            AppendLuaQuoted(text, reference->file);
            EditAppendf(text, ", %d, %d, %d, %d)\n", reference->output, reference->useCompRange ? 1 : 0,
                        reference->globalStart, reference->globalEnd);
        }
        EditAppendf(text, "clip2 = track:ItemInsert( tempitem, %d )\n", index + 1);
    } else {
        EditAppendf(text, "clip2 = track:ItemInsert( item, %d )\n", index + 1);
    }
    EditAppendf(text, "clip2:OutPoint( %d )\n", out);
    // The second part starts later in the media by the length of the first. With in 10, mediaIn 5
    // and a cut at 30, that is 30 + 5 - 10 = 25.
    EditAppendf(text, "clip2:VersionInPoint( 0, %d )\n", a + mediaIn - in);
    return text;
}

void TrackView::SplitAt(int32_t frame) {
    RunEdit(SplitScript(frame));
}

// ---- End, set in, fit ----

std::string TrackView::EndClipScript(int32_t frame) {
    if (!track || !Projects().AllowChanges(Projects().ActiveProject(), true)) return {};
    int32_t index = -1;
    if (!TrackClipAtFrame(track, frame, &index)) return {};
    std::string text;
    if (!EditHeader(*this, text, true, index, true)) return {};
    EditAppendf(text, "clip:OutPoint( %d )\n", frame);
    return text;
}

void TrackView::EndClipAt(int32_t frame) {
    RunEdit(EndClipScript(frame));
}

std::string TrackView::SlipInScript(int32_t frame) {
    if (!track || !Projects().AllowChanges(Projects().ActiveProject(), true)) return {};
    int32_t index = -1;
    _ClipM* clip = TrackClipAtFrame(track, frame, &index);
    if (!clip) return {};
    std::string text;
    if (!EditHeader(*this, text, true, index, true)) return {};
    text += "item = clip:VersionGet( 0 )\n";
    text += "length = item:Length()\n";
    text += "slip = clip:VersionInPoint( 0 )\n";
    // The clip stays in place while its media shifts. With in 100 and slip 5, frame 120 gives 20 +
    // 5 = 25, so the media frame that stood at 120 now stands at 100.
    EditAppendf(text, "clip:VersionInPoint( 0, %d + slip )\n",
                frame - EditTruncated(EditNode(clip), kClipParamIn));
    return text;
}

void TrackView::SlipInTo(int32_t frame) {
    // Text that is not empty proves that a clip lies at the frame, which the lookup below relies
    // on.
    const std::string text = SlipInScript(frame);
    if (text.empty()) return;
    int32_t index = -1;
    _ClipM* clip = TrackClipAtFrame(track, frame, &index);
    const int32_t in = EditTruncated(EditNode(clip), kClipParamIn);
    RunEdit(text);
    ThePlayerHost().SeekFrame(in, true);
}

std::string TrackView::FitScript(int32_t frame) {
    if (!track) return {};
    int32_t index = -1;
    if (!TrackClipAtFrame(track, frame, &index)) return {};
    std::string text;
    if (!EditHeader(*this, text, true, index, true)) return {};
    text += "item = clip:VersionGet( 0 )\n";
    text += "length = item:Length()\n";
    text += "mediain = clip:VersionInPoint( 0 )\n";
    text += "inp = clip:InPoint()\n";
    // Puts the out point where the media runs out: inp 100, length 80 and mediain 20 leave 60
    // frames, so the clip ends at 160.
    text += "clip:OutPoint( inp + length - mediain )\n";
    return text;
}

void TrackView::FitClip(int32_t frame) {
    if (!track) return;
    int32_t index = -1;
    if (!TrackClipAtFrame(track, frame, &index)) return;
    std::printf("fit slot %d\n", index);
    std::fflush(stdout);
    RunEdit(FitScript(frame));
}

// ---- Dissolves and delete ----

void TrackView::DissolveAt(_ClipM* clip, bool end, int32_t length) {
    const std::string text = ScriptClipDissolve(reinterpret_cast<_Clip*>(clip), end, length);
    // Does not mark the project as changed; ToggleDissolve and DeleteClipAt do so once after their
    // calls.
    if (!text.empty()) ThePlayerHost().RunScript(1, text.c_str(), true, true);
}

void TrackView::ToggleDissolve(_TrackM* onTrack, int32_t frame, bool forceOff) {
    // A dissolve has two halves, the front of this clip and the end of the one before, each set by
    // its own script. This record spans both.
    BeginUndoRecord("Dissolve");
    PlxProject* project = Projects().ActiveProject();
    if (onTrack && Projects().AllowChanges(project, true)) {
        int32_t index = -1;
        if (_ClipM* clip = TrackClipAtFrame(onTrack, frame, &index)) {
            _ClipM* previous = index > 0 ? TrackClipAt(onTrack, index - 1) : nullptr;
            // Between two clips, one missing half is enough to switch both on: front 10 and end 0
            // become 10 and 10, and the next call sets both to 0.
            const bool on =
                !forceOff && (NodeGetValueAt(EditNode(clip), kClipParamDissFront) == 0.0f || !previous ||
                              NodeGetValueAt(EditNode(previous), kClipParamDissEnd) == 0.0f);
            DissolveAt(clip, false, on ? 10 : 0);
            if (previous) DissolveAt(previous, true, on ? 10 : 0);
        } else if (const int32_t count = TrackClipCount(onTrack); count > 0) {
            // No clip lies at the frame, so the end of the last clip is toggled instead.
            _ClipM* last = TrackClipAt(onTrack, count - 1);
            DissolveAt(last, true, NodeGetValueAt(EditNode(last), kClipParamDissEnd) == 0.0f ? 10 : 0);
        }
    }
    EndUndoRecord();
    Projects().SetNeedsSaving(project);
    Projects().WriteRecentProjects();
    RefreshAfterEdit();
}

std::string TrackView::DeleteScript(int32_t frame) {
    int32_t index = -1;
    if (!track || !TrackClipAtFrame(track, frame, &index)) return {};
    std::string text;
    if (!EditHeader(*this, text, true, index, false)) return {};
    // The previous clip is stretched over the hole: with clips from 0 to 50 and 50 to 90, deleting
    // the second moves the first's out point to 90. delout is read while the clip still exists.
    if (index >= 1) {
        EditAppendf(text, "clipprev = track:ClipGet( %d )\n", index - 1);
        EditAppendf(text, "clip = track:ClipGet( %d )\n", index);
        text += "delout = clip:OutPoint()\n";
        text += "if clipprev and clip then\n";
        EditAppendf(text, "\ttrack:ClipDelete( %d )\n", index);
        text += "\tclipprev:OutPoint( delout )\n";
        text += "end\n";
    } else {
        // The first clip has none before it to stretch, so the next one's in point is set to
        // delout. clipnext is fetched before the delete shifts the indexes, and the test covers a
        // track without a second clip.
        EditAppendf(text, "clipnext = track:ClipGet( %d )\n", 1);
        EditAppendf(text, "clip = track:ClipGet( %d )\n", 0);
        text += "delout = clip:OutPoint()\n";
        EditAppendf(text, "track:ClipDelete( %d )\n", 0);
        text += "if clipnext then\n";
        text += "\tclipnext:InPoint( delout )\n";
        text += "end\n";
    }
    return text;
}

void TrackView::DeleteClipAt(int32_t frame) {
    PlxProject* project = Projects().ActiveProject();
    if (!track || !Projects().AllowChanges(project, true)) return;
    // The outer record stays open until the end, over both the dissolve changes and the delete.
    BeginUndoRecord("Delete");
    BeginUndoRecord("Dissolve");
    int32_t index = -1;
    // Cleared first, as the previous clip would otherwise keep an end dissolve toward a clip that
    // is gone.
    if (_ClipM* clip = TrackClipAtFrame(track, frame, &index)) {
        DissolveAt(clip, false, 0);
        if (_ClipM* previous = index > 0 ? TrackClipAt(track, index - 1) : nullptr)
            DissolveAt(previous, true, 0);
    }
    EndUndoRecord();
    Projects().SetNeedsSaving(project);
    Projects().WriteRecentProjects();
    RefreshAfterEdit();
    // Looked up again because the dissolve scripts have run since the first search.
    if (TrackClipAtFrame(track, frame, &index)) {
        std::printf("delete slot %d\n", index);
        std::fflush(stdout);
        RunEdit(DeleteScript(frame));
    }
    EndUndoRecord();
}

} // namespace orvel
