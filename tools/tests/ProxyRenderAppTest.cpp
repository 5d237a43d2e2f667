// A proxy render from end to end, in the application started in this process as the program links
// it: a sub of two clips of PNG frames is built with Lua, the proxy panel generates proxy level 1,
// the main loop runs the queued script and renders its queues, and the proxy files land on disk
// under the proxy root's "Proxy1" folder at the level's size. A forced render closed mid-way is
// cancelled. Scripting starts once per process: one case per program run.
#include "graph/Tracks.h"
#include "project/ProjectServices.h"
#include "project/document/PlxProject.h"
#include "render/QueueControls.h"
#include "render/RenderQueue.h"
#include "script/testing/ScreenPicture.h"
#include "script/util/LuaQuote.h"
#include "tools/ProxyTool.h"
#include "tools/ReviewToolsInstall.h"
#include "tools/tests/InProcessAppFixture.h"

#include <tiffio.h>

#include <algorithm>
#include <filesystem>

namespace {

using Tool = ReviewToolServices::Tool;
namespace fs = std::filesystem;

constexpr int kClips = 2, kFramesPerClip = 48, kWidth = 64, kHeight = 48;

// The TIFF files below a folder, and the size of each.
struct Written {
    std::vector<std::string> files;
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
};
Written TiffsBelow(const fs::path& folder) {
    Written written;
    std::error_code error;
    if (!fs::exists(folder, error)) return written;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".tif") continue;
        written.files.push_back(entry.path().string());
        uint32_t width = 0, height = 0;
        if (TIFF* tiff = TIFFOpen(entry.path().c_str(), "r")) {
            TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
            TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
            TIFFClose(tiff);
        }
        written.sizes.emplace_back(width, height);
    }
    std::sort(written.files.begin(), written.files.end());
    return written;
}

class ProxyRenderApp : public InProcessApp {
protected:
    // "<stem>/<stem>.0001.png" onwards in the test's media folder, one colour; the files as a Lua
    // list.
    std::string Sequence(const std::string& stem, uint8_t red) {
        const std::string folder = m_Folder + "/media/" + stem;
        fs::create_directories(folder);
        std::vector<uint8_t> rgb;
        for (int i = 0; i < kWidth * kHeight; ++i)
            rgb.insert(rgb.end(), {red, 90, 200});
        std::string list = "{";
        for (int frame = 1; frame <= kFramesPerClip; ++frame) {
            char name[64];
            std::snprintf(name, sizeof name, "/%s.%04d.png", stem.c_str(), frame);
            EXPECT_TRUE(WritePng(folder + name, rgb, kWidth, kHeight));
            list += LuaQuoteString(folder + name) + ", ";
        }
        return list + "}";
    }
};

} // namespace

TEST_F(ProxyRenderApp, LevelOneOfATwoClipSubIsRenderedOnDiskAndClosingThePanelCancels) {
    const std::string root = m_Folder + "/proxies";
    // Proxy level 1 at half size in TIFF; the global group's one path is the proxy root.
    WriteProfile("PROXY1=50%,50%,tif\nPROXYPATH=" + root + "\n");
    const std::string a = Sequence("shotA", 200), b = Sequence("shotB", 40);

    ASSERT_NO_FATAL_FAILURE(StartApp("proxy_render_app_tests"));

    std::string projectName;
    RunDriven([&] {
        ASSERT_TRUE(UntilOnMain([] { return Projects().ActiveProject() != nullptr; }));
        bool built = false;
        OnMain([&] {
            built = app->RunScript(1,
                                   ("local p = App():Project()\n"
                                    "local a = p:DropFiles(" +
                                    a + ")\nlocal b = p:DropFiles(" + b +
                                    ")\n"
                                    "local t = p:SubCreate('Reel'):TrackCreate('Main')\n"
                                    "t:ItemInsert(a)\nt:ItemInsert(b)\nApp():LoadSub(t)\n")
                                       .c_str(),
                                   false, false);
            projectName = Projects().ActiveProject()->Name;
        });
        ASSERT_TRUE(built);
        ASSERT_TRUE(UntilOnMain([&] {
            auto* track = static_cast<_TrackM*>(app->GetLoadedTrack());
            return track && TrackClipCount(track) == kClips;
        }));

        // The panel opens over the views and generates level 1 (the "1" key's level).
        Proxy_Tool* panel = nullptr;
        OnMain([&] {
            app->OpenProxyTool();
            panel = static_cast<Proxy_Tool*>(InstalledReviewTools().Slot(Tool::Proxy).instance);
            ASSERT_NE(panel, nullptr);
            ASSERT_TRUE(panel->IsActive());
            panel->BuildProxyScript(2, false);
        });
        ASSERT_NE(panel, nullptr);
        const fs::path level = fs::path(root) / projectName / "Proxy1";
        // The script runs on a later pass and queues one render per clip version; the passes render
        // them while the panel stays open.
        UntilOnMain([&] {
            return !app->queueControls->IsRendering() &&
                   TiffsBelow(level).files.size() == kClips * kFramesPerClip;
        });
        const Written first = TiffsBelow(level);
        ASSERT_EQ(first.files.size(), size_t(kClips * kFramesPerClip));
        for (size_t i = 0; i < first.files.size(); ++i)
            EXPECT_EQ(first.sizes[i], std::make_pair(uint32_t(kWidth / 2), uint32_t(kHeight / 2)))
                << first.files[i];
        // Each source's last folder and file name, as the proxy's tail.
        EXPECT_NE(first.files.front().find("/shotA/shotA.0001.tif"), std::string::npos)
            << first.files.front();
        EXPECT_NE(first.files.back().find("/shotB/shotB.0048.tif"), std::string::npos) << first.files.back();

        // Forced again over an empty root, and closed once some proxies are written again: the
        // renders stop there. (Each queue renders 48 frames and ten extra frames on either side,
        // at most ten frames a pass, so the close falls between two passes of one render.)
        fs::remove_all(level);
        size_t atClose = 0;
        OnMain([&] { panel->BuildProxyScript(2, true); });
        ASSERT_TRUE(UntilOnMain([&] {
            if (!app->queueControls->IsRendering()) return false;
            atClose = TiffsBelow(level).files.size();
            if (atClose == 0) return false;
            app->CloseTool("ProxyTool");
            return true;
        }));
        bool idle = false;
        OnMain([&] { idle = !app->queueControls->IsRendering() && !panel->IsActive(); });
        EXPECT_TRUE(idle);
        // Later passes write nothing more.
        for (int pass = 0; pass < 5; ++pass)
            OnMain([] {});
        EXPECT_EQ(TiffsBelow(level).files.size(), atClose);
        EXPECT_LT(atClose, size_t(kClips * kFramesPerClip));
    });
}
