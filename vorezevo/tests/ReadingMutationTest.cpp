// Damaged movies read by the movie server process: every mutant of a few small movies goes through
// IsThisFormat, LoadHeader and every frame in the server, which must answer each of them and stay
// up. The mutants are drawn from fixed seeds; a failure names the seed that made its file.
#include "media/movies/tests/MovieFixtures.h"
#include "script/testing/MutationLoop.h"
#include "vorezevo/tests/MovieServerProcess.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <string>

using namespace std::chrono_literals;

namespace {
std::string ReadMovieBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A mutant of a movie: a few bytes changed in its header (the "moov" box) or among its samples,
// or the file cut short.
std::string Mutant(const std::string& movie, uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes = movie;
    const size_t header =
        std::min(movie.rfind("moov") == std::string::npos ? 0 : movie.rfind("moov"), movie.size() - 1);
    const int changes = 1 + int(random() % 8);
    for (int i = 0; i < changes; ++i) {
        const bool inHeader = random() % 2 == 0;
        const size_t from = inHeader ? (header >= 4 ? header - 4 : 0) : 0;
        const size_t to = inHeader ? bytes.size() : std::max<size_t>(header, 1);
        const size_t at = from + random() % (to - from);
        switch (random() % 3) {
        case 0:
            bytes[at] = char(random());
            break;
        case 1:
            bytes[at] = char(bytes[at] ^ (1 << (random() % 8)));
            break;
        default:
            bytes[at] = char(random() % 2 ? 0xFF : 0x00);
            break;
        }
    }
    if (random() % 8 == 0) bytes.resize(random() % bytes.size());
    return bytes;
}
} // namespace

class VORezevoReadingProcess : public movieserver::MovieServerProcess {};

TEST_F(VORezevoReadingProcess, DamagedMoviesNeverBringTheServerDown) {
    struct {
        const char* name;
        FixtureCodec codec;
        const char* container;
    } bases[] = {
        {"ffv1.mov", FixtureCodec::Ffv1, "mov"},
        {"mjpeg.mp4", FixtureCodec::Mjpeg, "mp4"},
        {"x264.mov", FixtureCodec::X264OpenGop, "mov"},
        {"x264.mp4", FixtureCodec::X264Closed, "mp4"},
    };
    constexpr uint32_t kMutantsPerMovie = 500;
    ScriptVal app;
    ASSERT_NO_FATAL_FAILURE(StartAndConnect(app));
    app.ToRemoteObject()->GetApp()->SetTimeOut(60); // a damaged movie may take the decoder long
    const std::string mutantPath = m_Folder + "/mutant.mov";
    for (const auto& base : bases) {
        MovieFixture fixture;
        fixture.codec = base.codec;
        fixture.container = base.container;
        fixture.width = 64;
        fixture.height = 48;
        fixture.frames = 10;
        fixture.gop = 4;
        const std::string path = m_Folder + "/" + base.name;
        ASSERT_TRUE(WriteMovieFixture(path, fixture));
        const std::string movie = ReadMovieBytes(path);
        uint32_t opened = 0, frames = 0;
        for (uint32_t n = 0; n < kMutantsPerMovie; ++n) {
            const uint32_t seed = n * 7919u + uint32_t(base.codec) * 104729u;
            ASSERT_TRUE(WriteMutantFile(mutantPath, Mutant(movie, seed)));
            ScriptVal state = app.CallMember("NewState");
            ASSERT_TRUE(state.IsRemoteObject()) << base.name << " seed " << seed;
            app.CallMember("IsThisFormat", state, ScriptVal(mutantPath.c_str()));
            opened += app.CallMember("LoadHeader", state, ScriptVal(mutantPath.c_str())).ToBoolean();
            for (int frame = 0; frame < 10; ++frame)
                frames +=
                    app.CallMember("LoadFrame", state, ScriptVal(frame)).FindKeyConst("MapName").IsString();
            app.CallMember("DisposeState", state);
            app.CallMember("ReleaseState", state);
            ASSERT_TRUE(movieserver::VORezevoAlive(m_MovieServer)) << base.name << " seed " << seed;
        }
        // Most mutants still open and show frames: the loop reaches the decoders.
        EXPECT_GT(opened, kMutantsPerMovie / 2) << base.name;
        EXPECT_GT(frames, kMutantsPerMovie) << base.name;
        // The server still reads the undamaged movie.
        ScriptVal state = app.CallMember("NewState");
        EXPECT_TRUE(app.CallMember("LoadHeader", state, ScriptVal(path.c_str())).ToBoolean()) << base.name;
        EXPECT_TRUE(app.CallMember("LoadFrame", state, ScriptVal(9)).FindKeyConst("MapName").IsString())
            << base.name;
        app.CallMember("DisposeState", state);
        app.CallMember("ReleaseState", state);
    }
}
