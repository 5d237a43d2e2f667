#include "scripting/panes/editor/EditorControl.h"
#include "script/testing/MutationLoop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Damaged script files reach the control as they are: any bytes, embedded zeros included. The
// colouring and the caret must cope: styles stay in range, every caret step moves over at least
// one byte and lands inside the text, the lines add up to the text, and undo gives the empty text back.
TEST(EditorMutationTest, DamagedScriptsColourAndStepCleanly) {
    const std::string sample =
        "--[==[ header\n comment ]==] local t = { [[x]], \"a\\\"b\", 'c', 0x1F, 2.5e-3 }\n"
        "s = \"\xC3\xA9\xE2\x82\xAC\" .. [=[\nlong\n]=] -- done\r\nx = 'open\n";
    const MutationBytes fixture(sample.begin(), sample.end());
    MutationLoopOptions options;
    options.name = "script editor text";
    options.count = 300;
    RunMutationLoop(options, {fixture}, [](const MutationBytes& mutant) {
        EditorControl editor;
        editor.Send(SCI_SETLEXER, SCLEX_LUA);
        editor.Send(SCI_SETKEYWORDS, 0, reinterpret_cast<intptr_t>("local end"));
        editor.Send(SCI_APPENDTEXT, mutant.size(), reinterpret_cast<intptr_t>(mutant.data()));
        editor.Send(SCI_COLOURISE, 0, -1);
        const EditorDocument& doc = editor.Document();
        ASSERT_EQ(doc.Length(), mutant.size());
        size_t total = 0;
        for (size_t line = 0; line < doc.LineCount(); ++line)
            total += size_t(editor.Send(SCI_GETLINE, line, 0));
        ASSERT_EQ(total, doc.Length());
        for (size_t i = 0; i < doc.Length(); ++i)
            ASSERT_LE(doc.StyleAt(i), 12) << i;

        for (EditorKey key : {EditorKey::Right, EditorKey::WordRight}) {
            editor.DoKey(EditorKey::DocumentStart);
            for (size_t steps = 0; editor.Caret() < doc.Length(); ++steps) {
                const size_t before = editor.Caret();
                editor.DoKey(key);
                ASSERT_GT(editor.Caret(), before) << int(key);
                ASSERT_LE(steps, doc.Length());
            }
        }
        for (size_t steps = 0; editor.Caret() > 0; ++steps) {
            const size_t before = editor.Caret();
            editor.DoKey(steps % 2 ? EditorKey::Left : EditorKey::WordLeft);
            ASSERT_LT(editor.Caret(), before);
        }
        // Wrapped into a narrow column: rows start inside their line, in order, and every point
        // of the control and every row move lands inside the text.
        editor.Send(SCI_SETWRAPMODE, 1);
        editor.Place(0, 0, editor.MarginsWidth() + EditorControl::kScrollBarSize + 5 * 7, 120);
        for (size_t line = 0; line < doc.LineCount(); ++line) {
            const std::vector<size_t> starts = editor.RowStarts(line);
            ASSERT_EQ(starts.front(), doc.LineStart(line));
            for (size_t row = 1; row < starts.size(); ++row) {
                ASSERT_GT(starts[row], starts[row - 1]);
                ASSERT_LT(starts[row], doc.LineEnd(line));
            }
        }
        for (int y = -5; y < 130; y += 9)
            for (int x = -5; x < 90; x += 11)
                ASSERT_LE(editor.PositionAtPoint(x, y), doc.Length());
        editor.DoKey(EditorKey::DocumentStart);
        for (size_t steps = 0; steps < doc.Length() + 2; ++steps) {
            editor.DoKey(EditorKey::Down);
            ASSERT_LE(editor.Caret(), doc.Length());
        }
        ASSERT_EQ(doc.LineFromPosition(editor.Caret()), doc.LineCount() - 1);

        editor.Send(SCI_GOTOPOS, doc.Length() / 2);
        editor.DoKey(EditorKey::Backspace);
        editor.TypeCharacter(0x20AC);
        editor.DoKey(EditorKey::Undo);
        editor.DoKey(EditorKey::Undo);
        editor.DoKey(EditorKey::Undo);
        ASSERT_EQ(doc.Length(), 0u);
        ASSERT_EQ(doc.LineCount(), 1u);
    });
}

} // namespace
