// Prints what wrapping a chat line that is one long word costs: `ProjectChat::WrapLines` on words
// of 10 KB, 100 KB and 1 MB at the default width, against measuring each of the lines it gives
// once (the least any wrapping must do), and the growth exponent of the wrapping's time.
//
// Run it pinned: taskset -c 3 build/bin/chat_wrap_bench
// Blocks of the two alternate after a warm-up; figures are medians of the blocks (milliseconds
// per wrap), with the lowest and highest ratio as the spread.
#include "bench/BenchStats.h"
#include "project/document/ProjectChat.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The measure wrapping uses without a display: 8 pixels a character.
int EightPixels(const char* text, int length) {
    int characters = 0;
    for (int i = 0; i < length; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++characters;
    return characters * 8;
}

} // namespace

int main() {
    SetChatTextMeasure(&EightPixels);
    PrintBenchLoad();
    const size_t sizes[] = {10 * 1024, 100 * 1024, 1024 * 1024};
    double medians[3] = {};
    for (int s = 0; s < 3; ++s) {
        ProjectChat chat;
        chat.lines.emplace_back();
        chat.lines.back().text.assign(sizes[s], 'x');
        std::vector<std::string> wrapped;
        chat.WrapLines(wrapped, 0);
        const std::vector<std::string> lines = wrapped;
        int sink = 0;
        auto ours = [&] {
            wrapped.clear();
            chat.WrapLines(wrapped, 0);
        };
        auto base = [&] {
            for (const std::string& line : lines)
                sink += EightPixels(line.data(), int(line.size()));
        };
        const int frames = s == 2 ? 1 : s == 1 ? 5 : 20;
        const AlternatedBlocks r = AlternateBlocks(11, frames, ours, base);
        medians[s] = Median(r.ours);
        std::printf("%7zu bytes, %zu lines: wrap %.3f ms; measuring the lines once %.3f ms; base/ours median "
                    "%.3f (%.3f .. %.3f)%s\n",
                    sizes[s], lines.size(), medians[s], Median(r.base), Median(r.ratios),
                    Quantile(r.ratios, 0), Quantile(r.ratios, 1), sink == -1 ? "!" : "");
    }
    std::printf("growth exponent 10 KB -> 100 KB: %.2f; 100 KB -> 1 MB: %.2f\n",
                std::log10(medians[1] / medians[0]), std::log10(medians[2] / medians[1]));
    PrintBenchLoad();
    return 0;
}
