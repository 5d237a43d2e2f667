// Damaged movies: small MJPEG, FFV1 and libx264 movies mutated in a deterministic loop go through
// the AVI reader from probe to every frame. Nothing may crash or read outside a buffer (the
// sanitizer build checks that); every answer is allowed.
//
// PALLEX_MUTATION_SEED sets the seed; a failure names the seed and the mutant's index so that it
// can be replayed. PALLEX_MUTATION_COUNT sets the number of mutants per movie.
#include "media/movies/AVIImport.h"
#include "media/movies/tests/MovieFixtures.h"
#include "script/testing/MutationLoop.h"
#include "script/testing/Sanitizers.h"
#include "script/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

// Mutants mixed from a seed fixture: one of the changes below, placed anywhere, or in the first
// 4 KB (the headers) or the last 4 KB (the index) since most of a movie is frame data.
std::string Mutate(const std::string& seed, std::mt19937& random) {
    std::string bytes = seed;
    auto below = [&](size_t n) { return n ? size_t(random() % n) : 0; };
    const size_t size = bytes.size();
    size_t at;
    switch (random() % 3) {
    case 0:
        at = below(std::min<size_t>(size, 4096));
        break;
    case 1:
        at = size - 1 - below(std::min<size_t>(size, 4096));
        break;
    default:
        at = below(size);
    }
    const uint32_t fields[] = {0, 1, 0xFFFFFFFF, 0x7FFFFFFF, uint32_t(size)};
    switch (random() % 8) {
    case 0:
        bytes[at] = char(bytes[at] ^ (1 << (random() % 8)));
        break;
    case 1:
        bytes[at] = 0;
        break;
    case 2:
        bytes[at] = char(0xFF);
        break;
    case 3:
        bytes[at] = char(random());
        break;
    case 4:
        if (at + 2 <= size) {
            const uint16_t value = uint16_t(fields[random() % 5]);
            std::memcpy(&bytes[at], &value, 2);
        }
        break;
    case 5:
        if (at + 4 <= size) {
            const uint32_t value = fields[random() % 5];
            std::memcpy(&bytes[at], &value, 4);
        }
        break;
    case 6:
        bytes.resize(at);
        break;
    default: {
        const size_t length = 1 + below(std::min<size_t>(512, size - at));
        bytes.insert(at, bytes.substr(at, length));
    }
    }
    return bytes;
}

uint32_t SeedFromEnvironment() {
    const char* text = getenv("PALLEX_MUTATION_SEED");
    return text ? uint32_t(strtoul(text, nullptr, 0)) : 5901;
}

int CountFromEnvironment() {
    const char* text = getenv("PALLEX_MUTATION_COUNT");
    // The sanitizer checks every read: more mutants there.
    return text ? atoi(text) : UnderAddressSanitizer() ? 250 : 60;
}

// What a crash report names: the movie, the seed and the mutant.
char g_Current[160];
void ReportCurrent() {
    if (g_Current[0]) fprintf(stderr, "mutation loop: crashed at %s\n", g_Current);
}

void ReadEverything(const std::string& path, std::mt19937& random) {
    {
        AVIImport probe;
        probe.IsThisFormat(path.c_str());
    }
    AVIImport reader;
    if (!reader.Open(path.c_str())) return;
    auto decode = [&](int32_t frame) {
        reader.SetFrame(frame);
        if (!reader.DecodeCurrent()) return;
        int32_t rowBytes = 0;
        uint32_t width = 0, height = 0;
        const uint8_t* pixels = reader.GetBuffer(frame, &rowBytes, &width, &height);
        if (!pixels) return;
        // Touch the first and last byte of the picture, as a caller copying it would.
        volatile uint8_t sum = pixels[0];
        sum =
            sum + pixels[size_t(rowBytes) * (height - 1) + size_t(width) * size_t(reader.bytesPerPixel) - 1];
        (void)sum;
    };
    const int32_t count = std::min(reader.frameCount, 64); // a damaged count may be huge
    for (int32_t frame = 0; frame < count; ++frame)
        decode(frame);
    for (int i = 0; i < 3; ++i)
        decode(int32_t(random() % uint32_t(std::max(1, reader.frameCount))));
}

TEST(MovieMutation, DamagedMoviesNeverCrashTheReader) {
    // AddressSanitizer's report names the mutant too.
    using SetDeathCallback = void (*)(void (*)());
    if (auto set = reinterpret_cast<SetDeathCallback>(dlsym(RTLD_DEFAULT, "__asan_set_death_callback")))
        set(ReportCurrent);
    TempFolder folder;
    const uint32_t seed = SeedFromEnvironment();
    const int mutants = CountFromEnvironment();
    struct {
        const char* name;
        FixtureCodec codec;
    } movies[] = {
        {"mjpeg", FixtureCodec::Mjpeg}, {"ffv1", FixtureCodec::Ffv1}, {"x264", FixtureCodec::X264Closed}};
    SetAviDecodeThreads(1);
    for (const auto& movie : movies) {
        MovieFixture fixture;
        fixture.codec = movie.codec;
        fixture.width = 64;
        fixture.height = 48;
        fixture.frames = 12;
        fixture.gop = 4;
        const std::string seedPath = folder / (std::string(movie.name) + ".avi");
        ASSERT_TRUE(WriteMovieFixture(seedPath, fixture));
        std::string original;
        {
            std::ifstream in(seedPath, std::ios::binary);
            original.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        std::mt19937 random(seed);
        const std::string path = folder / "mutant.avi";
        for (int index = 0; index < mutants; ++index) {
            snprintf(g_Current, sizeof g_Current, "%s seed %u index %d", movie.name, seed, index);
            SCOPED_TRACE(g_Current);
            ASSERT_TRUE(WriteMutantFile(path, Mutate(original, random)));
            ReadEverything(path, random);
        }
    }
    g_Current[0] = 0;
    SetAviDecodeThreads(0);
}

} // namespace
