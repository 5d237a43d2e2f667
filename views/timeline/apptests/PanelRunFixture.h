#pragma once
// A timeline panel over the main track of a project built through the model, whose edit texts
// run through the application's Lua runs with the real object API: clip 0's version 0 starts at
// the whole media frame 3 (the undo scripts restore the media in point as a whole frame).
#include "project/ProjectOperations.h"
#include "project/ProjectServices.h"
#include "project/operations/tests/EditScriptsTestSupport.h"
#include "views/PlayerHost.h"
#include "views/timeline/PlayerControls.h"
#include "views/timeline/TrackView.h"

#include <string>
#include <vector>

// The application's script runs, as the application's own host gives them; records each text
// and the seeks. With luaUndoEcho set, every run must be a Lua text with undo and echo.
class PanelRunHost : public PlayerHost {
public:
    bool RunScript(int32_t language, const char* text, bool undo, bool echo) override {
        if (luaUndoEcho) {
            EXPECT_EQ(language, 1);
            EXPECT_TRUE(undo);
            EXPECT_TRUE(echo);
        }
        ++runs;
        texts.push_back(text);
        const bool ran = ThePlx->RunScript(language, text, undo, echo);
        EXPECT_TRUE(ran) << text;
        return ran;
    }
    void SeekFrame(int32_t frame, bool) override { seeks.push_back(frame); }
    bool luaUndoEcho = false;
    int runs = 0;
    std::vector<std::string> texts;
    std::vector<int32_t> seeks;
};

class PanelRunFixture : public editscripts::EditScriptsFixture {
protected:
    PanelRunFixture() {
        SetLuaRawApiBinder(BindLuaRawApi);
        SetPlayerHost(&host);
        project->ReadOnly = 0;
        panel = orvel::NewTrackView();
        panel->IncRef();
        NodeSetValueAt(ClipFindVersion(clip0, 0), kClipParamMediaIn, 3.0f);
        panel->SetTrack(main);
        panel->Controls().length = panel->GetLength();
    }
    ~PanelRunFixture() override {
        panel->DecRef();
        SetPlayerHost(nullptr);
    }

    // The track as the edits change it: per clip its span, dissolves and version-0 media in.
    std::string Model() {
        std::string text;
        for (int32_t i = 0; i < TrackClipCount(main); ++i) {
            _ClipM* clip = TrackClipAt(main, i);
            int32_t range[4];
            orvel::TrackView::GetClipRange(clip, range);
            _ClipV* first = ClipFindVersion(clip, 0);
            text += "[" + std::to_string(range[0]) + "," + std::to_string(range[1]) + " d" +
                    std::to_string(range[2]) + "/" + std::to_string(range[3]) + " m" +
                    (first ? std::to_string(int32_t(NodeGetValueAt(first, kClipParamMediaIn))) : "-") + "]";
        }
        return text;
    }

    PanelRunHost host;
    orvel::TrackView* panel = nullptr;
};
