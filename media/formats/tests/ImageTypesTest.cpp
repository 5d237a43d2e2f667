/*
 * Runs a table of file names through the name classifiers and compares the code each gives, with 0
 * for no match. Small wrappers bring some classifiers to one function type, so that a single table
 * can hold them all. A final loop checks which numbers count as image types.
 */
#include "media/formats/ImageTypes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Classifier = int32_t (*)(const char*);
// Gives the audio classifier the table's function type, with its result as a plain number.
int32_t Audio(const char* name) {
    return AudioTypeFromName(name);
}
// Turns the yes or no into 1 or 0, so it can share the table's type column.
int32_t Single(const char* name) {
    return IsSingleFileMedia(name) ? 1 : 0;
}
int32_t Known(const char* name) {
    return IsKnownMediaFile(name) ? 1 : 0;
}

// Letter case is ignored and the last extension decides, so "a.mov.jpg" is no movie and
// "clip.tif.bak" no image. The dot is required: "wav" gives 0, while ".wav" gives 2 with nothing
// before the dot. A dot in a folder name does not count, and a null name gives 0.
TEST(ImageTypes, Classifiers) {
    struct {
        const char* what;
        Classifier classify;
        const char* name;
        int32_t type;
    } cases[] = {
        {"single", Single, "shot.MOV", 1},
        {"single", Single, "a.Wave", 1},
        {"single", Single, "edit.plxPrj", 1},
        {"single", Single, "x.ts", 1},
        {"single", Single, "f.0001.exr", 0},
        {"single", Single, "a.mov.bak", 0},
        {"single", Single, "ts", 0},
        {"image", ImageTypeFromName, "A.TIF16", 2},
        {"image", ImageTypeFromName, "a.Jpeg", 1},
        {"image", ImageTypeFromName, "x.Targa", 4},
        {"image", ImageTypeFromName, "f.CIN", 3},
        {"image", ImageTypeFromName, "f.rgb", 7},
        {"image", ImageTypeFromName, "f.msk", 10},
        {"image", ImageTypeFromName, "ab", 0},
        {"image", ImageTypeFromName, "c:\\dir.old\\file", 0},
        {"image", ImageTypeFromName, "clip.tif.bak", 0},
        {"image", ImageTypeFromName, "a.jpgx", 0},
        {"image", ImageTypeFromName, "a.\xC4XR", 0}, // whole names fold A-Z only
        {"image", ImageTypeFromName, nullptr, 0},
        {"movie", MovieTypeFromName, "take.MOV", 1},
        {"movie", MovieTypeFromName, "take.mp4", 1},
        {"movie", MovieTypeFromName, "take.movie", 1},
        {"movie", MovieTypeFromName, "a.r3d", 3},
        {"movie", MovieTypeFromName, "b.AVI", 2},
        {"movie", MovieTypeFromName, ".r3", 0},
        {"movie", MovieTypeFromName, "mov", 0},
        {"movie", MovieTypeFromName, "a.mov.jpg", 0},
        {"audio", Audio, "a.wav", 2},
        {"audio", Audio, "b.WAVE", 2},
        {"audio", Audio, "dir.x\\c.Wav", 2},
        {"audio", Audio, ".wav", 2},
        {"audio", Audio, "a.wa", 0},
        {"audio", Audio, "wav", 0},
        {"audio", Audio, "a.wav.mp3", 0},
        {"audio", Audio, "noext", 0},
        {"audio", Audio, nullptr, 0},
        {"comp", CompTypeFromName, "shot.Comp", 2},
        {"comp", CompTypeFromName, "a.cmp", 0},
        {"edit list", EdlTypeFromName, "cut.EDL", 1},
        {"edit list", EdlTypeFromName, "cut.xml", 2},
        {"edit list", EdlTypeFromName, "xml", 0},
        {"script", ScriptTypeFromName, "run.LUA", 1},
        {"script", ScriptTypeFromName, "run.py", 2},
        {"script", ScriptTypeFromName, "run.pyc", 0},
        {"known", Known, "shot.PLXPRJ", 1},
        {"known", Known, "shot.dpx", 0},
        {"known", Known, "a.Hdmov", 1},
        {"known", Known, "a.ts", 1},
        {"known", Known, "a.ts.bak", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.classify(c.name), c.type) << c.what << " " << (c.name ? c.name : "null");
    // Runs past both ends of the valid range, 1 to 10.
    for (int32_t type = -1; type <= 11; ++type)
        EXPECT_EQ(IsImageType(type), type >= 1 && type <= 10) << type;
}

} // namespace
