/*
 * Runs a modal panel that loads, plays, stops and detaches the sound file named by a loader node.
 * Init binds the pane, loader and engine and loads the sound; from then on Process serves both
 * passes, drawing with mode 1 and taking a click with mode 0, until Close. The name lives in the
 * loader as a malloc'd string, while the clip is held by this tool and handed back through the
 * engine member. That member is set again in each active pass, and the button actions rely on it.
 */
#include "tools/AudioTool.h"

#include "app/App_Plx.h"
#include "engine/AudioClip.h"
#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "graph/NodeKinds.h"
#include "media/formats/ImageTypes.h"
#include "orvel/ListPopup.h"
#include "orvel/Skin.h"
#include "platform/Window.h"
#include "project/ProjectServices.h"
#include "project/document/PlxProject.h"
#include "script/util/DataFolders.h"
#include "script/util/NativePath.h"
#include "script/util/UtilOps.h"
#include "tools/ReviewToolsInstall.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

orvel::SkinColor s_AudioTitleColor("Tool.Audio.TitleColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinColor s_AudioEdgeColor("Tool.Audio.GUIEdgeColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinColor s_AudioTextColor("Tool.Audio.TextColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinColor s_AudioHotColor("Tool.Audio.TextHotColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinFont s_AudioFont("Tool.Audio.Font");
orvel::SkinFont s_AudioLargeFont("Tool.Audio.LargeFont");

// The requester kind that opens a sound file.
constexpr int32_t kAskAudioFile = 10;

} // namespace

std::string AudioStartFolder(PlxProject* project) {
    if (!project || project->MediaPath.IsEmpty()) return {};
    std::string folder = project->MediaPath.GetMapped();
    if (FolderExists(folder.c_str())) return folder;
    folder = project->Folder.GetMapped();
    if (FolderExists(folder.c_str())) return folder;
    // The last fallback is returned without an existence check.
    return InternalPath(ProgramFolderPath().c_str());
}

// The old clip goes first, because ReleaseClip hands it back through engine, which is rebound to
// the new pane further down. Without an engine, a loader or a file name the panel still opens,
// just with no clip.
void Audio_Tool::Init(brelView* pane, _Loader* itemLoader) {
    ReleaseClip();
    view = pane;
    loader = itemLoader;
    engine = PaneEngine(pane);
    active = true;
    if (engine && loader && loader->refAudioFilename) clip = engine->LoadSound(loader->refAudioFilename);
}

// Does nothing without a clip, so Init, LoadAudio and Close can call it unconditionally. Playback
// is stopped before the engine gets the clip back, and the null keeps a second call from releasing
// it twice.
void Audio_Tool::ReleaseClip() {
    if (!clip) return;
    clip->Stop();
    if (engine) engine->ReleaseSound(clip);
    clip = nullptr;
}

void Audio_Tool::Close() {
    active = false;
    ReleaseClip();
}

void Audio_Tool::Draw(brelView* pane) {
    BeginToolDraw(tool_pages::kAudioKeys);
    Process(pane, 1);
}

void Audio_Tool::LoadAudio() {
    PlxProject* project = Projects().ActiveProject();
    const std::string start = AudioStartFolder(project);
    const char* chosen =
        ThePlx ? ThePlx->AskFile(kAskAudioFile, nullptr, start.empty() ? nullptr : start.c_str()) : nullptr;
    // A cancelled requester, a name whose type is not 2 or a missing loader leaves the name, the
    // clip and the project's saved state as they were.
    if (!chosen || AudioTypeFromName(chosen) != 2 || !loader) return;
    // The copy is made before the old name is freed, so a failed allocation keeps the old name.
    // strdup matches the std::free used on this field here and in Process.
    char* copy = strdup(chosen);
    if (!copy) return;
    std::free(loader->refAudioFilename);
    loader->refAudioFilename = copy;
    // Released before the next load overwrites the pointer. If that load fails, the loader still
    // keeps the new name and clip is null.
    ReleaseClip();
    if (engine) clip = engine->LoadSound(copy);
    if (project) project->SetNeedsSaving(true);
}

// The layout is stored even when the engine has no context, so Panel() is current after each
// active pass; an inactive panel keeps its last rectangle.
bool Audio_Tool::Process(brelView* pane, int32_t mode) {
    BeginToolProcess(pane, tool_pages::kAudioManual);
    if (!active) return false;
    engine = PaneEngine(pane);
    DrawContext* context = engine ? engine->Context() : nullptr;
    const RectI content = ContentInPane(pane);
    const int32_t cx = content.right / 2, cy = content.bottom / 2;
    // The panel is 600 by 110 pixels around the content's centre: with right 1000 and bottom 600,
    // cx is 500 and cy 300, giving 200 to 800 across and 245 to 355 down.
    panelLeft = cx - 300;
    panelTop = cy - 55;
    panelRight = cx + 300;
    panelBottom = cy + 55;
    if (!context) return false;

    // Resolved in both modes, since the label colours and the font are also handed to LabelButton
    // in the hit-test pass.
    for (orvel::SkinColor* colour :
         {&s_AudioTitleColor, &s_AudioEdgeColor, &s_AudioTextColor, &s_AudioHotColor})
        colour->Resolve();
    s_AudioFont.Resolve();
    s_AudioLargeFont.Resolve();
    if (mode == 1) {
        ListPopup::DrawFrame(engine, {panelLeft, panelTop}, {panelRight, panelBottom});
        if (s_AudioLargeFont.font) context->SetFont(s_AudioLargeFont.font);
        context->SetTextColor(s_AudioTitleColor.red, s_AudioTitleColor.green, s_AudioTitleColor.blue,
                              s_AudioTitleColor.alpha);
        const char* title = "Audio comments";
        context->TextDrawCentred(title, int(std::strlen(title)), float((panelLeft + panelRight) / 2),
                                 float(panelTop + 25));
        context->SetColor(s_AudioEdgeColor.red, s_AudioEdgeColor.green, s_AudioEdgeColor.blue,
                          s_AudioEdgeColor.alpha);
        context->Line(float(panelLeft + 13), float(cy + 5), float(panelRight - 14), float(cy + 5));
        if (s_AudioFont.font) context->SetFont(s_AudioFont.font);
        if (loader && loader->refAudioFilename) {
            char shown[500];
            engine->FitPathToWidth(shown, sizeof shown, loader->refAudioFilename, cx - 200, panelTop + 83,
                                   560);
            context->SetTextColor(s_AudioTitleColor.red, s_AudioTitleColor.green, s_AudioTitleColor.blue,
                                  s_AudioTitleColor.alpha);
            context->TextDraw(shown, int(std::strlen(shown)), float(cx - 200), float(panelTop + 83));
        }
    }

    // One click query per input pass, before the buttons, whether a button is hit or not.
    Window* window = PaneWindow(pane);
    const bool clicked = mode == 0 && window && window->LeftClicked(6);
    const LabelColours colours = {
        {s_AudioTextColor.red, s_AudioTextColor.green, s_AudioTextColor.blue, s_AudioTextColor.alpha},
        {s_AudioHotColor.red, s_AudioHotColor.green, s_AudioHotColor.blue, s_AudioHotColor.alpha}};
    // The order of the rows is tied to the switch below: index b selects the case, and the loop
    // bound must equal the number of rows.
    const struct {
        const char* label;
        int32_t x, y;
    } buttons[] = {{"Load audio", cx - 200, cy - 5},
                   {"Remove audio", cx - 100, cy - 5},
                   {"Play", cx, cy - 5},
                   {"Stop", cx + 100, cy - 5},
                   {"Close", panelLeft + 20, panelTop + 21}};
    for (int32_t b = 0; b < 5; ++b) {
        // Mode 1 draws the label; mode 0 only hit-tests it (the click was taken above).
        const bool hot = LabelButton(pane, s_AudioFont.font, buttons[b].label, buttons[b].x, buttons[b].y,
                                     mode == 1 ? 1 : 2, colours);
        if (mode != 0 || !hot || !clicked) continue;
        switch (b) {
        case 0:
            LoadAudio();
            break;
        case 1:
            if (loader) {
                std::free(loader->refAudioFilename);
                // Null is how Init and the drawing above recognise a loader without a sound; it
                // also keeps a later free of this field harmless.
                loader->refAudioFilename = nullptr;
            }
            if (PlxProject* project = Projects().ActiveProject()) project->SetNeedsSaving(true);
            break;
        case 2:
            if (clip) clip->Play();
            break;
        case 3:
            if (clip) clip->Stop();
            break;
        case 4:
            Close();
            break;
        }
        // One click runs at most one action: the remaining buttons are not tested, and the panel
        // may just have been closed.
        return true;
    }
    return false;
}
