// The Lua text that turns the current track into a new sub with one clip per event. Every text
// from the list (track name, media path, placeholder pattern) is quoted as a Lua string, so that
// nothing read from a file can run as code.
#include "project/edl/EdlList.h"

#include "script/util/LuaQuote.h"

#include <cstdio>

namespace {

void SubScriptLine(std::string& out, const char* format, long long value) {
    char line[128];
    std::snprintf(line, sizeof line, format, value);
    out += line;
}

} // namespace

std::string EdlList::BuildSubScript() const {
    if (!currentTrack || currentTrack->events.empty()) return "";
    std::string script = "app = App()\n"
                         "proj = app:Project()\n"
                         "sub = proj:SubCreate(";
    AppendLuaQuoted(script, currentTrack->name.Text());
    script += ")\n"
              "track = sub:TrackCreate('Track1')\n"
              "dummy = proj:DropPattern( \"nothing_1-1000#.tif\" )\n";
    const int64_t offset = StartOffset();
    int32_t number = 0;
    for (const std::unique_ptr<EdlEvent>& event : currentTrack->events) {
        ++number;
        if (event->isGap) {
            script += "clip = track:ItemInsert( 0 )\n";
        } else {
            char item[32];
            std::snprintf(item, sizeof item, "clip_%04d", number);
            script += item;
            if (!event->mediaPath.IsEmpty()) {
                std::string path = event->mediaPath.Text();
                for (char& c : path)
                    if (c == '/') c = '\\';
                script += " = proj:DropSequence( ";
                AppendLuaQuoted(script, path);
            } else {
                script += " = proj:DropPattern( ";
                AppendLuaQuoted(script, std::string(event->placeholderName.Text()) + "_1-1000#.tif");
            }
            script += " )\nclip = track:ItemInsert( ";
            script += item;
            script += " )\n";
        }
        // Wide arithmetic: a 32-bit count minus a 32-bit offset does not fit 32 bits.
        SubScriptLine(script, "clip:InPoint( %lld )\n", event->recordIn.ToFrames(frameRate) - offset);
        SubScriptLine(script, "clip:OutPoint( %lld )\n", event->recordOut.ToFrames(frameRate) - offset);
        if (event->dissolveFrames > 0)
            SubScriptLine(script, "clip:Dissolve( \"in\", %lld )\n", event->dissolveFrames);
        if (!event->isGap) {
            SubScriptLine(script, "clip:VersionInPoint( 0, %lld )\n",
                          static_cast<long long>(event->sourceIn.ToFrames(frameRate)) -
                              event->mediaIn.ToFrames(frameRate));
        }
    }
    script += "app:LoadSub(sub)\n";
    return script;
}
