#pragma once
// Sending the comps of a comp item to the render farm: for each comp the item's loader refers to
// (last to first) the frames still missing are found, and the farm's submission program
// ("Farm_Submit" in the farm folder) is run for exactly that range, one comp after the other,
// each run waited for. The submission program gets an argument vector, never a shell: the comp
// path as stored, "/S=<first>", "/E=<last>" (not for a comp that uses its own range),
// "/MODE=STALL" for every comp but the loader's first, and "/CUSTOM=C<clip>V<version>".
//
// Threads: main thread; it is blocked while the submission programs run.
#include "farm/CompFiles.h"

#include <cstdint>
#include <string>
#include <vector>

class Thumb_Render;
class View_Cut;

// One loader reference as the submission reads and fills it.
struct CompSubmitRef {
    std::string file;       // the comp, as stored
    bool hasSavers = false; // references without Savers are skipped
    bool useCompRange = false;
    int32_t output = 0;       // the Saver that decides
    CompRange render{0, 100}; // the comp's render range, read again here
    std::vector<FrameFlags> flags;
};

// The clip values of the submission: points rounded to whole frames.
struct CompSubmitClip {
    int32_t in = 0, out = 0;
    int32_t mediaIn = 0;
    int32_t clipIndex = 0, versionIndex = 0;
};

// The submission program: "Farm_Submit" in the farm folder, a relative farm folder taken from
// the program folder. Native form; empty when the folder is refused.
std::string FarmSubmitProgram();
// Visits the references last to first and submits each one with missing frames. Answers the
// needs-render mark: whether the last reference examined (the first of the loader) had missing
// frames; *sent (when given) whether the submission program was run for any. A call made while
// another runs does nothing and answers false.
bool SubmitCompRefs(std::vector<CompSubmitRef>& refs, const CompSubmitClip& clip, bool* sent = nullptr);
// The whole operation on a comp item of the cut view's shown track (the mark goes to the item);
// answers whether any comp was sent.
bool SubmitCompsToFarm(View_Cut* cutView, Thumb_Render* item, int32_t clip, int32_t version);
