// timeline_render: a sub of two tracks rendered frame by frame through the render engine
// (RenderLib::Render on each track's instance: measure, bind the cached frame, draw the output
// pass; then glFinish) against plain GL doing the same work in the same context: the same
// frames' bytes through a pixel-buffer upload into a texture of the same format, one quad each
// with a program built from the very texts the output passes generated, into a half-float
// framebuffer object of the same size, then glFinish. A fake frame cache serves 48 prepared
// main-memory frames of 2048 x 1556 RGB 16-bit. Track 1's items are log encoded, track 2's
// version colour corrected. After a warm-up both paths run in alternating blocks; the medians per
// frame inside clips and their ratio are printed, and for information the cost of a frame that
// crosses a cut (a rebuild) and the late frames of 12-frame clips played for 10 s at 24 fps.
#include <GL/glew.h>

#include "RenderDevices/RDevice_OpenGL/DeviceSettings.h"
#include "RenderDevices/RDevice_OpenGL/GLTexture.h"
#include "RenderDevices/RDevice_OpenGL/RDevice_OpenGL.h"
#include "bench/BenchProject.h"
#include "bench/BenchStats.h"
#include "engine/RenderDevice.h"
#include "engine/RenderPicture.h"
#include "engine/tests/TextureWriteTestSupport.h"
#include "graph/GPULib.h"
#include "graph/NodeKinds.h"
#include "graph/RenderLib.h"
#include "graph/Tracks.h"
#include "media/cache/base/FileCache.h"
#include "media/formats/PixelConvert.h"
#include "media/metadata/MetaData.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The prepared frames, the plain path's texture, its target and its quad share this size, so the
// plain path draws one texel to one pixel.
constexpr uint32_t kWidth = 2048, kHeight = 1556;
constexpr int kFrames = 48;
// Each block runs both paths for 8 frames, so 6 blocks give 48 timed frames for ours and 48 for
// plain GL.
constexpr int kBlocks = 6, kFramesPerBlock = 8;

using Clock = std::chrono::steady_clock;

// Every file opened is ready at once with one of the prepared frames.
class BenchFrameCache : public FileCache {
public:
    // Has the form the cache factory asks for; the two numbers are not used. main casts the render
    // system's cache back to this class, so this function must be installed before the render
    // engine is made.
    static FileCache* Make(int, int) { return new BenchFrameCache(); }
    struct Entry {
        std::string path;
        int32_t level = 0, stereoMode = 0, eye = 0;
        RenderTexture* texture = nullptr;
    };
    // Path, level, stereo mode and eye together are the key. The serial is the entry's position
    // plus one, which leaves 0 free to mean that nothing was found; the return value is then 0 as
    // well.
    int FindSource(uint64_t, const char* path, uint64_t* serial, int32_t level, bool, int32_t stereoMode,
                   int32_t eye) override {
        *serial = 0;
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].path == path && entries[i].level == level && entries[i].stereoMode == stereoMode &&
                entries[i].eye == eye) {
                *serial = i + 1;
                return kCacheStateReady;
            }
        return 0;
    }
    uint64_t OpenSource(uint64_t, const char* path, int32_t, const int32_t*, RenderSystem*,
                        MetaData* metaData, int32_t level, bool, int32_t stereoMode, int32_t eye) override {
        // The reference that comes with the call is given up here, since the entry stores no
        // metadata.
        if (metaData) metaData->DecRef();
        Entry e;
        e.path = path;
        e.level = level;
        e.stereoMode = stereoMode;
        e.eye = eye;
        // The frame number before the extension picks the prepared frame.
        const size_t dot = e.path.rfind('.');
        // Reads the four characters before the last dot: for "x.0007.dpx" atoi starts at
        // "0007.dpx", stops at the dot and gives 7. A path with no dot, or fewer than four
        // characters before it, gives 0.
        const int number = dot != std::string::npos && dot >= 4 ? std::atoi(e.path.c_str() + dot - 4) : 0;
        // The modulo wraps numbers past the prepared frames: with 48 of them, 50 picks frame 2.
        // The pointer is copied on opening, so the frames have to be in place before a source is
        // opened, or the entry keeps a null texture.
        e.texture = frames.empty() ? nullptr : frames[size_t(number) % frames.size()];
        entries.push_back(e);
        // The size after the push is the new entry's position plus one, the same serial FindSource
        // reports for it later: 1 for the first source opened.
        return entries.size();
    }
    int GetState(uint64_t, uint64_t serial, int32_t) override {
        return serial >= 1 && serial <= entries.size() ? kCacheStateReady : 0;
    }
    // Both halves of the pair get the same description whatever the serial. It has to agree with
    // the textures BenchFrame makes: 2048 x 1556, three channels of 16 bits.
    int GetInfo(uint64_t serial, ImagePair* info) override {
        PixelBuf d;
        d.width = kWidth;
        d.height = int32_t(kHeight);
        d.depth = 16;
        d.channels = 3;
        *info = ImagePair{d, d};
        return serial ? kImageTiff : 0;
    }
    MetaData* GetMetaData(uint64_t) override { return nullptr; }
    // The picture is handed over as a texture, so the plain data pointer stays null and the size
    // 0. The level reported as used is the one asked for on opening. No lock is counted, which is
    // why UnlockFile has nothing to do.
    int LockFile(uint64_t serial, void** data, RenderTexture** texture, uint64_t* size, int32_t* level,
                 int32_t* levelUsed) override {
        if (serial < 1 || serial > entries.size()) return 0;
        *data = nullptr;
        *texture = entries[serial - 1].texture;
        *size = 0;
        *level = *levelUsed = entries[serial - 1].level;
        return 1;
    }
    void UnlockFile(uint64_t) override {}
    // Entries stay after a close: serials are positions, and erasing one entry would shift the
    // serials of those behind it.
    void CloseSource(uint64_t, uint64_t) override {}

    std::vector<Entry> entries;
    // The entries point at these textures without owning them; main fills the list and gives the
    // textures back to the render system at the end.
    std::vector<RenderTexture*> frames;
};

// A 2048 x 1556 gradient with the frame number as a patch, in a main-memory texture.
RenderTexture* BenchFrame(RenderSystem* system, int number) {
    TextureDesc desc;
    desc.width = kWidth;
    desc.height = kHeight;
    desc.channels = 3;
    desc.bitsPerChannel = 16;
    // The pixels are kept in main memory, where PlainTrack::Frame can copy them from for its own
    // upload.
    desc.usage = kTextureUsageCpu;
    RenderTexture* texture = system->CreateTexture(desc);
    if (!texture) return nullptr;
    std::vector<uint16_t> rgb = BenchGradient(kWidth, kHeight, number);
    PixelBuf image;
    image.data = rgb.data();
    // Three channels of two bytes are 6 bytes a pixel, so a row takes 2048 * 6 = 12288 bytes, with
    // no padding.
    image.rowBytes = kWidth * 6;
    image.width = kWidth;
    image.height = int32_t(kHeight);
    image.depth = 16;
    image.channels = 3;
    image.layout = kLayoutTopFirst | kLayoutRedFirst;
    WriteImageToTexture(texture, image);
    return texture;
}

// Two tracks of two clips each (items read from "/media/", which the fake cache serves); track
// 1's items log encoded, track 2's versions corrected.
std::vector<_TrackM*> BenchSub(RenderLib* engine, BenchProjects& projects, const char* name,
                               int32_t clipLength) {
    GraphLibB* sub = engine->libbAdd(name, nullptr);
    std::vector<_TrackM*> tracks;
    for (int t = 0; t < 2; ++t) {
        std::vector<BenchItem*> items;
        for (int c = 0; c < 2; ++c) {
            // Gives names such as "sub_t0c1". The track and clip numbers keep the four items of a
            // sub apart, and the sub's name keeps the two subs made in main apart.
            const std::string stem = std::string(name) + "_t" + std::to_string(t) + "c" + std::to_string(c);
            BenchItem* item =
                BenchMediaItem(engine, projects, nullptr, "/media/", stem, clipLength, c * clipLength);
            if (t == 0)
                for (BaseGraph* graph : item->library->graphLib->graphs)
                    if (BaseNode* node = graph->FindNode("Loader1"))
                        dynamic_cast<_Loader*>(node->renderNode)->SetConversion(false, 95, 685, 0.6, 1.0);
            items.push_back(item);
        }
        _TrackM* track = BenchTrack(sub, items);
        // The correction is set on the clip's version 0, not on the item, so it can follow only
        // once BenchTrack has put the items on the track.
        if (t == 1)
            for (int c = 0; c < 2; ++c)
                if (_ClipV* version = ClipFindVersion(TrackClipAt(track, c), 0)) {
                    ColorAdjustValues colour;
                    // The present values are read first, so that the ones not set below keep what
                    // they had.
                    version->GetColorAdjust(colour);
                    colour[0] = 1.2f;
                    colour[5] = 1.4f;
                    colour[9] = 0.7f;
                    colour[10] = 0.05f;
                    version->SetColorAdjust(colour);
                }
        tracks.push_back(track);
    }
    return tracks;
}

// Compiles and links the two texts in the current context. Compile errors are not asked for one by
// one: a stage that fails to compile makes the link fail, and that is reported. The caller owns
// the program returned.
GLuint BenchProgram(const std::string& vertex, const std::string& fragment) {
    auto stage = [](GLenum kind, const std::string& text) {
        GLuint shader = glCreateShader(kind);
        const char* source = text.c_str();
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        return shader;
    };
    GLuint program = glCreateProgram();
    GLuint v = stage(GL_VERTEX_SHADER, vertex), f = stage(GL_FRAGMENT_SHADER, fragment);
    glAttachShader(program, v);
    glAttachShader(program, f);
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) std::printf("plain path: program did not link\n");
    // An attached shader is only marked for deletion here; GL keeps it until the program itself is
    // deleted, so Free needs to delete just the program.
    glDeleteShader(v);
    glDeleteShader(f);
    return program;
}

// The plain path of one track: a texture of the input's format, a half-float target and the
// pass's program.
struct PlainTrack {
    GLuint texture = 0, target = 0, framebuffer = 0, program = 0, buffer = 0;
    GLenum internalFormat = 0, type = 0;

    // Takes the format and the shader texts from a pass of the render engine, so the pass must
    // have been rendered once with a frame bound. main renders frame 1 and checks the inputs
    // before calling this, with the GL lock held.
    void Make(GPUPass* pass) {
        GLTexture* input = pass->inputs[0]->pictures[0]->texture->deviceTexture->texture;
        internalFormat = input->internalFormat;
        type = input->pixelType;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        // GL's default minifying filter reads mipmaps; with level 0 alone the texture would be
        // incomplete and could not be sampled.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // Reserves storage without pixels; Frame fills it by glTexSubImage2D, so that the timed
        // frames do not allocate the texture again.
        glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, kWidth, kHeight, 0, GL_RGBA, type, nullptr);
        glGenTextures(1, &target);
        glBindTexture(GL_TEXTURE_2D, target);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, kWidth, kHeight, 0, GL_RGBA, GL_FLOAT, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            std::printf("plain path: framebuffer incomplete\n");
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        program = BenchProgram(pass->vertexText, pass->fragmentText);
        glGenBuffers(1, &buffer);
    }
    // The frame's bytes (the main-memory copy the cache holds) through a pixel buffer into the
    // texture, one quad into the target.
    void Frame(RenderTexture* frame) {
        GLTexture* source = frame->deviceTexture->texture;
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
        // Asking for new storage each frame lets the driver set the old one aside while the GPU
        // may still read it, instead of waiting before the map below.
        glBufferData(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(source->size), nullptr, GL_STREAM_DRAW);
        if (void* p = glMapBuffer(GL_PIXEL_UNPACK_BUFFER, GL_WRITE_ONLY)) {
            if (source->systemCopy) std::memcpy(p, source->systemCopy, source->size);
            glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
        }
        glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(source->width));
        glBindTexture(GL_TEXTURE_2D, texture);
        // With a pixel buffer bound, the last argument is an offset into it, so null means its
        // first byte.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_RGBA, source->pixelType, nullptr);
        // The context is shared with the render engine. A buffer left bound would turn the
        // pointers of later uploads into offsets, and a row length left set would skew their rows.
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, kWidth, kHeight);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        // One unit is one pixel, so the quad from (0, 0) to (2048, 1556) covers the target
        // exactly.
        glOrtho(0, kWidth, 0, kHeight, -1, 1);
        glUseProgram(program);
        glUniform1i(glGetUniformLocation(program, "tex1"), 0);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(0, 0);
        glTexCoord2f(1, 0);
        glVertex2f(kWidth, 0);
        glTexCoord2f(1, 1);
        glVertex2f(kWidth, kHeight);
        glTexCoord2f(0, 1);
        glVertex2f(0, kHeight);
        glEnd();
        glUseProgram(0);
        // The pop acts on the selected matrix stack, so it has to come before the switch to the
        // modelview matrix.
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    }
    // Needs the context and the GL lock, as Make does. Names still 0, from a track that was never
    // made, are ignored by GL.
    void Free() {
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &texture);
        glDeleteTextures(1, &target);
        glDeleteProgram(program);
        glDeleteBuffers(1, &buffer);
    }
};

} // namespace

int main() {
    // The factory and the project services are set before the render engine is constructed. The
    // cast of frameCache below is valid only if the engine's cache came from this factory.
    SetFileCacheFactory(&BenchFrameCache::Make);
    BenchProjects projects;
    SetProjectServices(&projects);
    auto* engine = new RenderLib("sys/", 3);
    if (!engine->GetRenderDevice() ||
        !RDevice_OpenGL::Attach(engine->GetRenderDevice()->GLDevice(), nullptr)) {
        std::printf("timeline_render: no OpenGL device\n");
        return 1;
    }
    RenderSystem* system = engine->GetRenderSystem();
    auto* cache = static_cast<BenchFrameCache*>(system->frameCache);
    for (int i = 0; i < kFrames; ++i)
        if (RenderTexture* frame = BenchFrame(system, i)) cache->frames.push_back(frame);
    // A frame that failed was left out of the list, which would shift the numbers of those after
    // it, so the benchmark goes on only with the full 48.
    if (cache->frames.size() != size_t(kFrames)) {
        std::printf("timeline_render: frames could not be made\n");
        return 1;
    }

    // Two clips of 24 frames make a track of 48, with the one cut inside it at frame 24.
    std::vector<_TrackM*> tracks = BenchSub(engine, projects, "sub", 24);
    std::vector<RenderInstance*> instances;
    for (_TrackM* track : tracks)
        instances.push_back(engine->CreateInstance(track->node->graph->lib->owner, nullptr, track->node,
                                                   kSlotOutput, 0, nullptr));
    // Counts over the whole program, warm-up, cuts and playback included, once for each instance
    // and frame that did not end ready.
    int incomplete = 0;
    // Renders one frame of each given instance. Render is asked again until the result is done,
    // 100 times at most, and an output it hands out is released at once, before the next ask.
    auto oursFrame = [&](std::vector<RenderInstance*>& which, int frame) {
        for (RenderInstance* instance : which) {
            instance->SetTime(float(frame), 24);
            FrameResult result;
            for (int ask = 0; ask < 100; ++ask) {
                RenderRequest request;
                request.kind = 10;
                if (engine->Render(instance, &result, &request)) engine->ReleaseOutput(instance);
                if (result.done) break;
            }
            if (!result.done || result.state != 1) ++incomplete;
        }
        // The lock is taken after the Render calls. glFinish then waits for the GPU, so a time
        // measured around this function holds the drawing itself and not just its queuing.
        std::scoped_lock gl(GLLock());
        glFinish();
    };
    // Frames inside clips: 1..23 and 25..47 (0 and 24 cross cuts).
    auto insideClip = [](int n) {
        // n % 46 runs from 0 to 45, so f runs from 1 to 46, and values from 24 on move up by one
        // to step over the cut: n = 22 gives 23, n = 23 gives 25, n = 45 gives 47, and n = 46
        // starts again at 1.
        int f = 1 + n % 46;
        return f < 24 ? f : f + 1;
    };
    // This first render builds the output passes and binds their frames; the plain path reads its
    // formats and shader texts from them below.
    oursFrame(instances, 1);

    std::vector<PlainTrack> plain(tracks.size());
    {
        std::scoped_lock gl(GLLock());
        std::printf("GL_RENDERER: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
        const char* threads = std::getenv("LP_NUM_THREADS");
        std::printf("LP_NUM_THREADS: %s\n", threads ? threads : "(unset)");
        for (size_t t = 0; t < tracks.size(); ++t) {
            GPUPass* pass = instances[t]->gpuLib ? instances[t]->gpuLib->outputPasses.front() : nullptr;
            if (!pass || pass->inputs.empty() || pass->inputs[0]->pictures.empty()) {
                std::printf("timeline_render: track %zu did not bind a frame\n", t + 1);
                return 1;
            }
            plain[t].Make(pass);
            std::printf("track %zu: input format 0x%X type 0x%X\n", t + 1, plain[t].internalFormat,
                        plain[t].type);
        }
    }
    // Both tracks upload and draw the same prepared frame, each with its own program, and one
    // glFinish ends the pair as in oursFrame.
    auto plainFrame = [&](int frame) {
        std::scoped_lock gl(GLLock());
        for (PlainTrack& track : plain)
            track.Frame(cache->frames[size_t(frame) % cache->frames.size()]);
        glFinish();
    };

    // Counts on through the warm-up and the blocks, so the first timed frame has n = 4, which is
    // frame 5.
    int n = 0;
    for (int i = 0; i < 4; ++i) {
        oursFrame(instances, insideClip(n));
        plainFrame(insideClip(n));
        ++n;
    }
    std::vector<double> oursTimes, plainTimes;
    for (int block = 0; block < kBlocks; ++block) {
        const bool oursFirst = block % 2 == 0;
        for (int pass = 0; pass < 2; ++pass) {
            // Even blocks begin with ours, odd ones with plain GL, so a slow drift of the
            // machine's speed does not favour one path. In block 1 oursFirst is false: pass 0
            // gives true == false, plain, and pass 1 gives false == false, ours.
            const bool ours = (pass == 0) == oursFirst;
            for (int i = 0; i < kFramesPerBlock; ++i) {
                const int frame = insideClip(n++);
                const auto start = Clock::now();
                if (ours)
                    oursFrame(instances, frame);
                else
                    plainFrame(frame);
                (ours ? oursTimes : plainTimes)
                    .push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
        }
    }
    const double oursMedian = Median(oursTimes), plainMedian = Median(plainTimes);
    std::printf("frames inside clips, both tracks each:\n");
    std::printf("  ours: median %.3f ms per frame (%zu frames)\n", oursMedian, oursTimes.size());
    std::printf("  plain GL: median %.3f ms per frame (%zu frames)\n", plainMedian, plainTimes.size());
    std::printf("  ratio ours / plain: %.3f (goal: at most 1.11)\n",
                plainMedian > 0 ? oursMedian / plainMedian : 0);
    // Per block: the median of ours over the median of the plain block beside it.
    std::vector<double> blockRatios;
    // Each block adds 8 times to both lists whichever path ran first, so the same 8 positions in
    // both belong to the same block. The 48 times give up to 6 ratios; a block whose plain median
    // is 0 is left out.
    for (size_t b = 0; b + kFramesPerBlock <= oursTimes.size(); b += kFramesPerBlock) {
        const std::vector<double> o(oursTimes.begin() + ptrdiff_t(b),
                                    oursTimes.begin() + ptrdiff_t(b + kFramesPerBlock));
        const std::vector<double> p(plainTimes.begin() + ptrdiff_t(b),
                                    plainTimes.begin() + ptrdiff_t(b + kFramesPerBlock));
        if (Median(p) > 0) blockRatios.push_back(Median(o) / Median(p));
    }
    std::printf("  block ratios ours / plain: quartiles %.3f %.3f %.3f\n", Quantile(blockRatios, 0.25),
                Quantile(blockRatios, 0.5), Quantile(blockRatios, 0.75));

    // A frame across a cut rebuilds both instances' passes.
    std::vector<double> cutTimes;
    for (int i = 0; i < 8; ++i) {
        // Goes back into the first clip, outside the timing, so that each timed step to frame 24
        // crosses the cut anew.
        oursFrame(instances, 20);
        const auto start = Clock::now();
        oursFrame(instances, 24);
        cutTimes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::printf("frame across a cut (rebuild): median %.3f ms (%zu frames)\n", Median(cutTimes),
                cutTimes.size());

    // 12-frame clips played for 10 s at 24 fps: a frame is late when it is done after its time.
    std::vector<_TrackM*> shortTracks = BenchSub(engine, projects, "play", 12);
    std::vector<RenderInstance*> playing;
    for (_TrackM* track : shortTracks)
        playing.push_back(engine->CreateInstance(track->node->graph->lib->owner, nullptr, track->node,
                                                 kSlotOutput, 0, nullptr));
    // The first build of the new instances' passes happens before the clock starts, so it does not
    // count as a late frame.
    oursFrame(playing, 0);
    int late = 0;
    const auto started = Clock::now();
    const int played = 240;
    for (int i = 0; i < played; ++i) {
        // Due times are reckoned from the start and not from the frame before, so rounding does
        // not add up: frame 0 is due after 41,666 microseconds, frame 239 after 10 seconds. After
        // a late frame the next one begins at once, with what is left of its own time.
        const auto due = started + std::chrono::microseconds(int64_t(1000000.0 * (i + 1) / 24.0));
        // Two clips of 12 frames make 24, so the track is played ten times over and the clip
        // changes every 12 frames.
        oursFrame(playing, i % 24);
        if (Clock::now() > due)
            ++late;
        else
            std::this_thread::sleep_until(due);
    }
    std::printf("12-frame clips, 10 s at 24 fps: %d of %d frames late\n", late, played);
    if (incomplete) std::printf("requests that did not complete ready: %d\n", incomplete);

    {
        // The plain path's objects are deleted while the engine, and with it the context, still
        // exists.
        std::scoped_lock gl(GLLock());
        for (PlainTrack& track : plain)
            track.Free();
    }
    for (RenderInstance* instance : playing)
        engine->DestroyInstance(instance);
    for (RenderInstance* instance : instances)
        engine->DestroyInstance(instance);
    // The instances are gone by now, so nothing renders from these textures any more. They are
    // released before the engine is deleted, because the render system and the cache are reached
    // through it.
    for (RenderTexture* frame : cache->frames)
        system->ReleaseTexture(frame);
    cache->frames.clear();
    delete engine;
    // The services point at a local of main, so the pointer is withdrawn after the engine has been
    // deleted and before that local goes out of scope.
    SetProjectServices(nullptr);
    SetFileCacheFactory(nullptr);
    return 0;
}
