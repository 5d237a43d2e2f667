// The script editor's heavy paths: restyling a 20,000-line Lua text after an edit on its first
// line (against colouring the whole text), appending 10,000 console lines of 80 bytes (against
// appending the same bytes to a plain string), then drawing the console's end on the OpenGL
// device (against drawing a console of one screen). Drawing needs a display (xvfb-run); each
// frame is read back so that the device has finished it.
#include "BenchStats.h"
#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "engine/EngineTexture.h"
#include "engine/RenderDevice.h"
#include "scripting/panes/editor/EditorControl.h"

#include <cstdio>
#include <string>

namespace {

intptr_t Text(const char* text) {
    return reinterpret_cast<intptr_t>(text);
}

std::string LuaText(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i)
        text += "local value" + std::to_string(i) + " = { \"name\", 'x', 0x1F, 2.5 } -- entry\n";
    return text;
}

void Report(const char* what, const AlternatedBlocks& r) {
    std::printf("%-44s ours %9.3f ms  baseline %9.3f ms  ratio median %.2f (quartiles %.2f..%.2f)\n", what,
                Median(r.ours), Median(r.base), Median(r.ratios), Quantile(r.ratios, 0.25),
                Quantile(r.ratios, 0.75));
}

} // namespace

int main() {
    EditorControl editor;
    editor.Send(SCI_SETLEXER, SCLEX_LUA);
    editor.Send(SCI_SETKEYWORDS, 0,
                Text("and break do else elseif end false for function if in local nil not or "
                     "repeat return then true until while"));
    const std::string lua = LuaText(20000);
    editor.Send(SCI_SETTEXT, 0, Text(lua.c_str()));
    editor.Send(SCI_COLOURISE, 0, -1);
    auto fullColouring = [&] { editor.Send(SCI_COLOURISE, 0, -1); };

    // A typed character and its removal on line 1: the colouring stops where the states agree.
    Report("restyle after typing on line 1", AlternateBlocks(
                                                 9, 20,
                                                 [&] {
                                                     editor.Send(SCI_GOTOPOS, 5);
                                                     editor.TypeCharacter('x');
                                                     editor.DoKey(EditorKey::Backspace);
                                                 },
                                                 fullColouring));
    // Opening and closing a long comment on line 1 restyles every line below, twice.
    Report("restyle after opening a long comment", AlternateBlocks(
                                                       9, 3,
                                                       [&] {
                                                           editor.Send(SCI_GOTOPOS, 0);
                                                           for (char c : std::string("--[["))
                                                               editor.TypeCharacter(c);
                                                           editor.DoKey(EditorKey::Undo);
                                                       },
                                                       fullColouring));

    std::string line(79, 'c');
    line += '\n';
    Report("append 10,000 console lines", AlternateBlocks(
                                              9, 2,
                                              [&] {
                                                  EditorControl console;
                                                  for (int i = 0; i < 10000; ++i)
                                                      console.Send(SCI_APPENDTEXT, line.size(),
                                                                   Text(line.c_str()));
                                              },
                                              [&] {
                                                  std::string plain;
                                                  for (int i = 0; i < 10000; ++i)
                                                      plain.append(line);
                                                  if (plain.size() != 800000)
                                                      std::printf("unexpected size\n");
                                              }));

    // Drawing the end of the long console, scrolled there as the console pane does after its
    // appends, against a console that holds one screen of the same lines.
    EnterBenchProgramFolder();
    RenderDevice device;
    Engine2D engine;
    if (!device.Open(0, 3) || !engine.Open(true, &device)) {
        std::printf("no OpenGL device: drawing not measured\n");
        return 0;
    }
    CurrentEngine = &engine;
    DrawContext& context = *engine.Context();
    context.AttachWindow(nullptr);
    constexpr int kWidth = 800, kHeight = 600;
    Sprite* target = engine.CreateSprite(kWidth, kHeight, 0, 8, true);
    if (!target) {
        std::printf("no render target: drawing not measured\n");
        return 0;
    }
    auto fill = [&](EditorControl& console, int lines) {
        console.Send(SCI_STYLESETSIZE, STYLE_DEFAULT, 10);
        console.Send(SCI_STYLECLEARALL);
        for (int i = 0; i < lines; ++i)
            console.Send(SCI_APPENDTEXT, line.size(), Text(line.c_str()));
        console.Place(0, 0, kWidth, kHeight);
        console.Send(SCI_GOTOLINE, console.Send(SCI_GETLINECOUNT));
    };
    EditorControl longConsole, shortConsole;
    fill(longConsole, 10000);
    fill(shortConsole, 36);
    auto frame = [&](EditorControl& console) {
        if (!target->BeginRender()) return;
        context.renderStart();
        console.Draw(engine, context, 0);
        context.renderEnd();
        target->EndRender();
        EngineTextureLock lock;
        if (context.LockTexture(target->texture->handle, &lock, 0))
            context.UnlockTexture(target->texture->handle);
    };
    Report("draw the end of a 10,000-line console",
           AlternateBlocks(
               9, 10, [&] { frame(longConsole); }, [&] { frame(shortConsole); }));
    CurrentEngine = nullptr;
    engine.Close();
    device.Close();
    return 0;
}
