// Prints how the edit-list import grows with the list: the cut clean-up (`EdlList::NormaliseCuts`)
// of 1,000, 10,000 and 100,000 events, each overlapping the next and now and then one ending
// before a gap, against reading every event's record timecodes once; and the reading of an
// editing-application XML file (`EdlList::ReadXmeml`) of as many clips, each with a file id of its
// own, against libxml2 parsing the same file alone. The growth exponent of each from one size to
// the next ten times larger one is printed (1: linear). The readers' console lines go to
// /dev/null while they are timed.
//
// Run it pinned: taskset -c 3 build/bin/edl_import_bench
// Each size runs in alternating blocks with its baseline after a warm-up; figures are medians.
#include "bench/BenchStats.h"
#include "orvel/dialogs/XmlAccess.h"
#include "project/edl/EdlList.h"
#include "script/testing/TempFolder.h"

#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Standard output goes to /dev/null while it lives.
class BenchQuiet {
public:
    BenchQuiet() {
        std::fflush(stdout);
        m_Saved = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~BenchQuiet() {
        std::fflush(stdout);
        dup2(m_Saved, 1);
        close(m_Saved);
    }

private:
    int m_Saved;
};

void FillList(EdlList& list, int count) {
    list.ClearTracks();
    EdlTrack* track = list.FindOrAddTrack(EdlList::kImportTrackName);
    for (int i = 0; i < count; ++i) {
        EdlEvent* event = track->AddEvent();
        event->recordIn.SetFromFrames(i * 50, list.frameRate);
        // Overlapping the next event by 10 frames, every seventh ending 5 frames early.
        event->recordOut.SetFromFrames(i * 50 + (i % 7 == 6 ? 45 : 60), list.frameRate);
    }
}

std::string XmemlText(int count) {
    std::string text =
        "<?xml version=\"1.0\"?>\n<xmeml version=\"4\"><sequence><name>bench</name><media><video>"
        "<track>\n";
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        text += "<clipitem id=\"c" + n + "\"><name>clip" + n + "</name><start>" + std::to_string(i * 50) +
                "</start><end>" + std::to_string(i * 50 + 50) + "</end><in>0</in><out>50</out><file id=\"f" +
                n + "\"><name>shot" + n + ".mov</name></file></clipitem>\n";
    }
    return text + "</track></video></media></sequence></xmeml>\n";
}

void PrintGrowth(const char* what, const std::vector<int>& sizes, const std::vector<double>& medians) {
    for (size_t i = 1; i < medians.size(); ++i)
        std::printf("  %s growth exponent %d -> %d: %.2f\n", what, sizes[i - 1], sizes[i],
                    std::log10(medians[i] / medians[i - 1]));
}

} // namespace

int main() {
    PrintBenchLoad();
    const std::vector<int> sizes = {1000, 10000, 100000};
    TempFolder temp;
    std::vector<double> cleanUps, reads;
    for (int count : sizes) {
        EdlList list;
        int64_t sink = 0;
        AlternatedBlocks r;
        {
            BenchQuiet quiet;
            r = AlternateBlocks(
                5, 1,
                [&] {
                    FillList(list, count);
                    list.NormaliseCuts();
                },
                [&] {
                    FillList(list, count);
                    for (const auto& event : list.tracks[0]->events)
                        sink += event->recordIn.ToFrames(list.frameRate) +
                                event->recordOut.ToFrames(list.frameRate);
                });
        }
        cleanUps.push_back(Median(r.ours));
        std::printf(
            "clean-up of %d events: %.2f ms; filling and reading them alone %.2f ms; base/ours median "
            "%.3f (%.3f .. %.3f)%s\n",
            count, Median(r.ours), Median(r.base), Median(r.ratios), Quantile(r.ratios, 0),
            Quantile(r.ratios, 1), sink == -1 ? "!" : "");

        const std::string path = temp / ("list" + std::to_string(count) + ".xml");
        const std::string text = XmemlText(count);
        std::ofstream(path, std::ios::binary) << text;
        size_t events = 0;
        {
            BenchQuiet quiet;
            r = AlternateBlocks(
                5, 1,
                [&] {
                    list.ClearTracks();
                    list.ReadXmeml(path.c_str());
                    events = list.tracks.empty() ? 0 : list.tracks[0]->events.size();
                },
                [&] { XmlFreeDoc(XmlParseDoc(text.c_str())); });
        }
        reads.push_back(Median(r.ours));
        std::printf(
            "XML list of %d clips (%zu bytes, %zu events read): %.2f ms; libxml2 parse alone %.2f ms; "
            "base/ours median %.3f (%.3f .. %.3f)\n",
            count, text.size(), events, Median(r.ours), Median(r.base), Median(r.ratios),
            Quantile(r.ratios, 0), Quantile(r.ratios, 1));
        std::fflush(stdout);
    }
    PrintGrowth("clean-up", sizes, cleanUps);
    PrintGrowth("XML read", sizes, reads);
    PrintBenchLoad();
    return 0;
}
