#pragma once
// The OpenGL device: every piece of GL work of the program runs as a numbered command.
//
// A caller fills a DeviceCommand and hands it to SubmitCommand, which takes the process-wide
// GLLock, gives the calling thread its own GL context the first time it submits (sharing objects
// with the device's primary context), numbers the command and runs it on the calling thread
// before returning. There is no device thread: any thread may draw, and all GL calls of the
// process are serialised by GLLock.
//
// The device is held through a handle (a pointer slot): Create fills it, Destroy empties it.
// Every operation of the command API takes the handle first; queued operations build a command
// and submit it, direct ones answer without a command and without GLLock.
//
// Lock order: GLLock, then the device's thread-list lock, then the texture-list lock. Nothing
// takes GLLock while holding one of the others.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "RenderDevices/RDevice_OpenGL/DeviceCaps.h"
#include "RenderDevices/RDevice_OpenGL/DeviceCommand.h"
#include "RenderDevices/RDevice_OpenGL/DeviceRecords.h"
#include "RenderDevices/RDevice_OpenGL/GLTexture.h"
#include "RenderDevices/RDevice_OpenGL/TextureLock.h"
#include "platform/Locked.h"

struct BitmapFont;

// A GLSL program made by the device (opcode 37); GL names are 0 when not made. Kept in the
// device's program list until opcode 38.
struct GLProgram {
    uint32_t program = 0;
    RDevice_OpenGL* device = nullptr;
    uint32_t fragmentShader = 0;
    uint32_t vertexShader = 0;
};

// A font as the caller names it: the caller owns the key and keeps it alive while the device
// lives.
struct FontKey {
    const char* name = nullptr;
    int32_t size = 0;
};

// A per-window drawable with a top-left pixel coordinate system.
struct WindowSurface {
    int64_t id = 0;
    // The window's client height when the surface was created.
    int32_t clientHeight = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
    uint8_t flag = 0;
    NativeWindow window = nullptr;
    NativeWindow drawable = nullptr;
    GLContextHandle context = nullptr;
};

// The lock around every command of every device.
std::recursive_mutex& GLLock();

// The texture-size alignment (process-wide): 1 at start, 64 once a device finds a driver that
// is not NVIDIA's.
int TextureSizeAlignment();

// What a lock record tells besides the texture's row layout.
enum LockRecordOptions : uint32_t {
    // The slice pitch (3D and system-memory paths).
    LOCK_SLICES = 1,
    // Layout code 8 when the storage is 16 bits.
    LOCK_WIDE_LAYOUT = 2,
    // The data kind instead of the storage kind (the CPU copy of system-memory textures).
    LOCK_DATA_KIND = 4,
};

class RDevice_OpenGL {
public:
    // ---- Lifetime (on the handle) ----
    // Makes an empty device (no window, no contexts) into the handle; true.
    static bool Create(RDevice_OpenGL*& handle);
    // Exit, destroy, empty the handle; nothing for an empty handle. Main thread (windows).
    static void Destroy(RDevice_OpenGL*& handle);

    // Sets the GL pixel format that windows the device draws into must be made with (SDL GL
    // attributes; call before creating such a window with SDL_WINDOW_OPENGL). Main thread.
    static void SetWindowPixelFormat();
    // Drops what the device keeps for a window it drew to: its record, its GL drawable and a
    // context still current on it (a device's own window waits for the device to close). The
    // window layer calls it before it destroys a window (see platform/NativeWindowGone.h). Main
    // thread.
    static void ForgetWindow(NativeWindow window);

    // ---- Submission ----
    // Runs the command to completion on the calling thread; returns its sequence number.
    static int64_t SubmitCommand(RDevice_OpenGL* device, DeviceCommand* command, bool resultExpected);
    // Returns once fewer than five commands are queued (at once between operations).
    static void WaitQueue(RDevice_OpenGL* device);
    // Makes the given pair (or the thread's top pair) current unless it already is; nothing when
    // the thread's stack is empty. Binds the pair's framebuffer when it makes it current.
    void MakeCurrentCached(ThreadContext* threadContext, const ContextEntry* pair);
    // The interpreter: runs the oldest queued command. Only SubmitCommand calls it.
    int Execute();
    // Frees what a command owns without running it.
    static void DropCommand(DeviceCommand* command);

    // ---- Command API (opcode in brackets; see DeviceCommand.h) ----
    // (1) Binds the device to the window, or to a hidden window of its own; always true. Main
    // thread: the device's hidden windows are made here.
    static bool Attach(RDevice_OpenGL* device, NativeWindow window);
    // (2) Ends the GL side: target buffers, remaining GL objects, the contexts.
    static void Exit(RDevice_OpenGL* device);
    static int64_t SetVSync(RDevice_OpenGL* device, bool on);                   // 4
    static int64_t Clear(RDevice_OpenGL* device, int red, int green, int blue); // 5 (0..255)
    // (7) Rounds the size by the capability flags, then creates; flags exactly 3 runs directly.
    static GLTexture* CreateTexture(RDevice_OpenGL* device, uint32_t width, uint32_t height, uint32_t depth,
                                    uint32_t bitsPerChannel, uint32_t channels, uint32_t dataKind,
                                    uint32_t flags, void* ignored, TextureLock* info);
    static int64_t FreeTexture(RDevice_OpenGL* device, GLTexture* texture); // 8
    // (9) Submits a heap copy of the batch and of its material; the interpreter deletes both.
    static int64_t DrawBatch(RDevice_OpenGL* device, GLTexture* texture, const DeviceVertexBatch* batch);
    static void DrawFullTarget(RDevice_OpenGL* device, GLTexture* target, DeviceMaterial* material,
                               uint64_t ignored);                         // 10
    static bool BeginTarget(RDevice_OpenGL* device, GLTexture* texture);  // 11
    static int64_t EndTarget(RDevice_OpenGL* device, GLTexture* texture); // 12
    static int64_t FillTexture(RDevice_OpenGL* device, GLTexture* texture, float red, float green, float blue,
                               float alpha); // 13
    static bool CopyTexture(RDevice_OpenGL* device, GLTexture* source, GLTexture* destination,
                            uint64_t ignored); // 14
    // Direct: the stored width and height; the information record (returns the width).
    static uint32_t TextureWidth(RDevice_OpenGL* device, GLTexture* texture);
    static uint32_t TextureHeight(RDevice_OpenGL* device, GLTexture* texture);
    static uint32_t TextureInfo(RDevice_OpenGL* device, GLTexture* texture, TextureLock* info);
    static int64_t SetLineColor(RDevice_OpenGL* device, float red, float green, float blue,
                                float alpha);                                            // 20
    static int64_t Line(RDevice_OpenGL* device, float x1, float y1, float x2, float y2); // 21
    static int64_t Rect(RDevice_OpenGL* device, float x1, float y1, float x2, float y2); // 22
    static int64_t SetLineStipple(RDevice_OpenGL* device, int factor, uint16_t pattern); // 23
    static int64_t SetLineBlend(RDevice_OpenGL* device, int blendCode);                  // 24
    static int64_t SetFont(RDevice_OpenGL* device, const FontKey* key);                  // 25
    static int64_t SetTextColor(RDevice_OpenGL* device, float red, float green, float blue,
                                float alpha);                                                // 26
    static int64_t SetViewRect(RDevice_OpenGL* device, int x, int y, int width, int height); // 27
    static bool LoadFont(RDevice_OpenGL* device, const FontKey* key);                        // 29
    // (30) Returns the surface id (0 for no window).
    static int64_t CreateSurface(RDevice_OpenGL* device, int x, int y, int width, int height,
                                 NativeWindow window, uint8_t flag);
    static void ReleaseSurface(RDevice_OpenGL* device, int64_t id);               // 31
    static int64_t PushSurface(RDevice_OpenGL* device, int64_t id);               // 32
    static int64_t BeginSurface(RDevice_OpenGL* device, int64_t id);              // 33
    static int64_t PopSurface(RDevice_OpenGL* device, int64_t id);                // 34
    static int64_t SwapBuffers(RDevice_OpenGL* device, int64_t id);               // 35
    static int64_t SetDrawBuffer(RDevice_OpenGL* device, int64_t id, int buffer); // 36 (0, 1, 2)
    static GLProgram* CreateShader(RDevice_OpenGL* device, const char* vertexSource, const char* vertexName,
                                   const char* fragmentSource, const char* fragmentName);      // 37
    static void FreeShader(RDevice_OpenGL* device, GLProgram* program);                        // 38
    static int64_t SetScissor(RDevice_OpenGL* device, float x1, float y1, float x2, float y2); // 41
    // Direct: the largest texture side; 4096 for an empty handle.
    static int MaxTextureSize(RDevice_OpenGL* device);

    // ---- Start and exit (inside opcode 1 and Exit) ----
    bool Init(ThreadContext* threadContext, NativeWindow window);

    // ---- Textures (inside commands, except the system-memory path) ----
    GLTexture* CreateTextureRecord(uint32_t width, uint32_t height, uint32_t depth, uint32_t bitsPerChannel,
                                   uint32_t channels, uint32_t dataKind, uint32_t flags, TextureLock* info);
    void FreeTextureRecord(GLTexture* texture);
    // Gives back pooled objects and deletes the GL objects of a texture (not the record).
    void ReleaseTextureObjects(GLTexture* texture);
    static void FillTextureInfo(const GLTexture* texture, TextureLock* info);
    // Fills a lock record for CPU access to the texture's pixels (LockRecordOptions).
    static void FillLockRecord(const GLTexture* texture, TextureLock* lock, void* pixels, uint32_t options);
    // Whether copying the source into the render target (opcode 14) gives the target the texels
    // that a texture target made for data of (bits, channels, kind) would get from the same copy:
    // the source keeps its pixels in main memory, both have one allocated size, and the target's
    // storage is the format of such a texture. Reads only the records (no command).
    static bool CopyStoresAsTexture(const GLTexture* source, const GLTexture* target, uint32_t bits,
                                    uint32_t channels, uint32_t kind);
    void ReportGLErrors(int callSite);

    // ---- Pools (inside commands) ----
    TexturePoolEntry* TakePooledTexture(uint32_t width, uint32_t height, uint32_t internalFormat,
                                        uint32_t pixelFormat, uint32_t pixelType);
    void GiveBackPooledTexture(uint32_t glName);
    // The internal format framebuffer objects accept for (colour bits, alpha bits, float); 0 when
    // none.
    uint32_t AskTargetFormat(NativeWindow drawable, int colourBits, int alphaBits, bool isFloat);
    TargetBuffer* TakeTargetBuffer(NativeWindow drawable, uint32_t format, uint32_t width, uint32_t height);
    void GiveBackTargetBuffer(TargetBuffer* target);
    void DestroyTargetBuffer(TargetBuffer* target);
    void DestroyAllTargetBuffers();
    // The target's framebuffer object in the GL context current on the calling thread, made on
    // first use in that context; 0 when it cannot be made complete.
    uint32_t TargetFramebuffer(TargetBuffer* target);
    PBOPoolEntry* TakePBO(uint32_t width, uint32_t height, uint32_t bitsPerChannel, uint32_t channels);
    void* MapPBO(PBOPoolEntry* entry, TextureLock* lock);
    void UnmapPBO(PBOPoolEntry* entry);
    void GiveBackPBO(PBOPoolEntry* entry);

    // ---- Window surfaces, 2D primitives and blend codes (inside commands) ----
    int64_t CreateSurfaceNow(int x, int y, int width, int height, NativeWindow window, uint8_t flag);
    void ReleaseSurfaceNow(int64_t id);
    void PushSurfaceNow(ThreadContext* threadContext, int64_t id);
    void SetUpSurface(ThreadContext* threadContext, int64_t id);
    void PopSurfaceNow(ThreadContext* threadContext, int64_t id);
    void SwapSurface(int64_t id);
    void SetDrawBufferNow(int buffer);
    WindowSurface* FindSurface(int64_t id);
    void ClearNow(int red, int green, int blue);
    // A segment, or the closed outline of the rectangle with these corners.
    void LineNow(float x1, float y1, float x2, float y2, bool outline);
    void SetStippleNow(int factor, uint16_t pattern);
    // A clip rectangle in the coordinates the thread draws in: a surface's top-left pixels in a
    // window pass, a target's own rows (y up, no window flip) while it draws into a target.
    void SetScissorNow(ThreadContext* threadContext, float x1, float y1, float x2, float y2);
    void ApplyBlendCode(int code);
    void ResetBlend();
    // Switches a GL capability through the enable-state cache of the current context.
    void SetEnabled(uint32_t capability, bool on);

    // ---- Textured batches, full-target passes and programs (inside commands) ----
    void DrawBatchNow(GLTexture* texture, const DeviceVertexBatch* batch);
    void DrawFullTargetNow(GLTexture* target, const DeviceMaterial* material);
    // Glyph drawing: bind a texture with a material's state, draw fans, unbind.
    void BindTextured(GLTexture* texture, const DeviceMaterial* material);
    void DrawFan(const DeviceVertexBatch* batch);
    void UnbindTextured(GLTexture* texture, const DeviceMaterial* material);
    GLProgram* CreateProgramNow(const char* vertexSource, const void* vertexName, const char* fragmentSource,
                                const void* fragmentName);
    void FreeProgramNow(GLProgram* program);
    void SetUniformNow(GLProgram* program, const char* name, const float* values, int count);

    // ---- Texture access, fills, copies and render targets (inside commands) ----
    void* WriteStartNow(ThreadContext* threadContext, GLTexture* texture, TextureLock* lock, uint32_t mode);
    void WriteEndNow(ThreadContext* threadContext, GLTexture* texture);
    void FillNow(ThreadContext* threadContext, GLTexture* texture, const float colour[4]);
    void CopyNow(ThreadContext* threadContext, GLTexture* source, GLTexture* destination);
    bool BeginTargetNow(ThreadContext* threadContext, GLTexture* texture);
    void EndTargetNow(ThreadContext* threadContext);
    // The thread's top pair drawing into the texture's target buffer; false without one.
    bool TargetPair(ThreadContext* threadContext, GLTexture* texture, ContextEntry* pair);
    // Whether the thread draws into a render target now (its top entry is one), not a window.
    static bool DrawsIntoTarget(const ThreadContext* threadContext);

    // ---- Bitmap fonts and text (inside commands, except measuring) ----
    bool LoadFontNow(ThreadContext* threadContext, const FontKey* key);
    // Reads the font file (skin folder first), parses it and makes the atlas.
    bool LoadDfnt(BitmapFont* font, ThreadContext* threadContext, const char* name, int size);
    void TextDrawNow(const char* text, int length, int x, int y);
    BitmapFont* FindFont(const char* name, int32_t size) const;
    BitmapFont* FindCurrentFont() const {
        return hasCurrentFont ? FindFont(currentFontName.c_str(), currentFontSize) : nullptr;
    }
    void DestroyFonts();

    // ---- State ----
    std::mutex threadListLock;
    std::mutex queueDrainLock;
    // Numbers commands from 0.
    LockedCount sequenceCounter;
    std::vector<DeviceCommand*> queue;

    // The window given to Attach, or the hidden window; its drawable is shared by the device's
    // contexts on the attaching thread and by window surfaces on it.
    NativeWindow window = nullptr;
    NativeWindow hiddenWindow = nullptr;
    // Set once Init started SDL's video subsystem (stopped again by Destroy).
    bool videoStarted = false;
    std::string hiddenWindowClassName;
    NativeWindow deviceDrawable = nullptr;
    GLContextHandle primaryContext = nullptr;
    GLContextHandle deviceContext = nullptr;
    // Hidden windows lent to the contexts of other threads (made at Attach on the main thread).
    std::vector<NativeWindow> threadWindows;
    std::vector<NativeWindow> freeThreadWindows;

    int lineBlendCode = 10;
    float lineColour[4] = {1, 1, 1, 1};
    float textColour[4] = {1, 1, 1, 1};
    // The font of the last SetFont, copied from the caller's key when the command ran.
    bool hasCurrentFont = false;
    std::string currentFontName;
    int32_t currentFontSize = 0;
    DeviceVertexBatch* textBatch = nullptr;
    DeviceMaterial* textMaterial = nullptr;
    int viewLeft = 0, viewTop = 0, viewRight = 4096, viewBottom = 4096;
    // Loaded fonts (never removed while the device lives) and programs (opcodes 37 and 38).
    std::vector<BitmapFont*> fonts;
    std::vector<GLProgram*> programs;
    // The buffer that read-backs into system memory pass through (made on first use).
    uint32_t packBuffer = 0;

    std::vector<std::unique_ptr<WindowSurface>> surfaces;
    std::mutex textureListLock;
    std::vector<GLTexture*> textures;

    int maxTextureSize = 4096;
    DeviceCapabilities caps;
    int glMajor = 0, glMinor = 0;

    std::vector<std::unique_ptr<PBOPoolEntry>> pboPool;
    std::vector<std::unique_ptr<TexturePoolEntry>> texturePool;
    std::vector<std::unique_ptr<TargetBuffer>> targetPool;
    std::vector<TargetFormat> targetFormats;

    // One enable-state cache per GL context (GL state is per context): one byte per capability
    // value, 1 while the capability is enabled. currentEnableState is the current context's.
    std::unordered_map<GLContextHandle, std::vector<uint8_t>> enableStates;
    std::vector<uint8_t>* currentEnableState = nullptr;

    // Set by the last surface set-up; used by the scissor, which GL takes in window pixels while
    // callers give it in the surface's (a pane's surface may lie anywhere in its window).
    int surfaceHeight = 0;
    int surfaceXOffset = 0;
    int surfaceYOffset = 0;

    // Thread contexts whose GL context shares with this device's primary context.
    ThreadContext* FindOrCreateThreadContext();
    void MakeThreadContext(ThreadContext* threadContext);
    void ForgetContext(GLContextHandle context);
    void DeletePendingFramebuffers(ThreadContext* threadContext);
    void SelectEnableState(GLContextHandle context);
};

// Queued CPU access, text drawing and shader uniforms (see the command API).
void* writeStart(RDevice_OpenGL* device, GLTexture* texture, TextureLock* lock, uint32_t mode); // 17
void WriteEnd(RDevice_OpenGL* device, GLTexture* texture);                                      // 18
int64_t TextDraw(RDevice_OpenGL* device, const char* text, int length, int x, int y);           // 28
// Measures text with the current font without a command and applies the alignment code (bits
// 4..7 horizontal, 0..3 vertical); returns the y the text is drawn at.
int TextRectangle(RDevice_OpenGL* device, const char* text, int length, int x, int y, int alignment,
                  int* outLeft, int* outTop, int* outWidth, int* outHeight);
bool SetFloat(RDevice_OpenGL* device, GLProgram* program, const char* name, float value);          // 39
bool SetFloat4(RDevice_OpenGL* device, GLProgram* program, const char* name, const float* values); // 40

// For tests: the pair last made current by any thread (process-wide, not per thread), and the
// calling thread's record (null before its first command).
ContextEntry CurrentContextPair();
ThreadContext* CallingThreadContext();
