#pragma once
// Paint_Tool: annotation painting over the frame shown in the main player view. Strokes in red,
// green or blue (or the eraser) go into a 1280 x 720 working canvas; the canvas is merged into
// one of two annotation layers of the media item (the frame's picture or the whole clip's) and
// written as "anno_%04d.tif" into the project's annotation folder. The same instance draws the
// stored annotations over the player's viewer in every frame (with the unsaved strokes added or
// subtracted) and burns them into renders.
//
// Ownership: one global instance, held by the review-tools services. The canvas, the layers'
// pictures and the brush sprite are owned and released at Close; the eraser sprite and the five
// shared shaders stay, and go with the engine and render system that made them.
// Threads: main thread only (inside the window draw for everything that draws).
#include "platform/DateTime.h"
#include "platform/LoopClock.h"
#include "tools/brelTool.h"

#include <cstdint>
#include <vector>

class Engine2D;
class PlxProject;
struct ProjectChat;
class RenderLib;
class RenderPicture;
class RenderSystem;
class ShaderProgram;
class Sprite;
class layoutViewer;
struct AnnotationFrame;

class Paint_Tool;

// One annotation layer of the paint tool: slot 0 the frame layer, slot 1 the clip layer.
struct AnnotationSlot {
    RenderPicture* picture = nullptr; // owned: RGBA 8 bits, the loaded file's size
    AnnotationFrame* entry = nullptr; // the chat's entry the picture was loaded for (not owned)
    int32_t frame = -2;               // -1 the clip layer, -2 none
    DateTime fileTime{};              // the file's last write when it was read
    Paint_Tool* owner = nullptr;

    // Entry none, frame -2, picture released.
    void Empty();
};

// A pointer sample not rasterised yet, in canvas pixels.
struct StrokePoint {
    bool erase = false;
    float x = 0, y = 0;
    float size = 0; // the brush sprite's scale
    int32_t slot = 0;
};

class Paint_Tool : public brelTool {
public:
    static constexpr int32_t kCanvasWidth = 1280, kCanvasHeight = 720;

    Paint_Tool();
    ~Paint_Tool() override;

    // ---- The tool (painting, its panel and keys) ----
    // Opens painting on the player view for the viewer and media frame; switches the
    // application's show-annotations switch on.
    void Init(brelView* pane, RenderLib* library, layoutViewer* onViewer, int32_t mediaFrame);
    void Draw(brelView* pane);
    // Mode 0 takes the pane's input (true when used), mode 1 draws the panel and rasterises.
    bool Process(brelView* pane, int32_t mode);
    // Prepares the removal of every stroke of the colour from the current layer; only while the
    // canvas holds no unsaved strokes and the layer has a picture.
    void EraseColor(int32_t colourIndex);
    // Ends painting without saving (the tool's own close path saves first).
    void Close();
    bool IsActive() const { return active; }
    // Painting needs passes of the main loop.
    bool IsAnimating() const { return active; }

    // ---- Storage, overlay and burn-in ----
    // Makes the layer of the frame (the clip layer for -1) hold the file's picture; true when the
    // item's chat lists an annotation for the frame.
    bool LoadAnnotation(Engine2D* onEngine, void* mediaItem, int32_t mediaFrame);
    // Merges the canvas into the current layer and writes the layer's file; nothing without
    // unsaved strokes.
    void Save();
    // Brush and eraser sprites, the shaders and the canvas, each when missing.
    void PrepareResources();
    // In every draw of the viewer's image: the saves of the overlay, then the layers over the image
    // rectangle (left, top, right, bottom in the pane's pixels).
    void DrawOverlay(brelView* pane, RenderLib* library, void* mediaItem, layoutViewer* onViewer,
                     int32_t mediaFrame, const float imageRect[4]);
    // For the renderer: the clip layer and the frame layer of the item's frame; true when the
    // frame has an annotation. Then the loaded layers drawn into the current render target.
    bool LoadBurnIn(RenderLib* library, Engine2D* onEngine, void* mediaItem, int32_t mediaFrame);
    void DrawBurnIn(RenderLib* library, Engine2D* onEngine, void* mediaItem, int32_t x, int32_t y,
                    int32_t width, int32_t height);

    // ---- Without a pane (the renderer, tests) ----
    // Binds the render library, the 2D engine and the media item painted on, and follows the frame
    // as the overlay does (a new frame saves the pending strokes first; both layers loaded).
    void Bind(RenderLib* renderLibrary, Engine2D* onEngine, void* mediaItem, int32_t mediaFrame);
    // A sample as the input pass captures it, and the pending samples into the canvas as the draw
    // pass rasterises them.
    void AddStrokePoint(const StrokePoint& point) { points.push_back(point); }
    void Rasterise();
    void SelectColour(int32_t index) { colour = index % 3; }
    // The other layer, as the panel's rows and G switch: the pending strokes are saved first.
    void SelectSlot(int32_t index);

    // ---- State, read by the services and tests ----
    RectI Panel() const { return {panelLeft, panelTop, panelRight, panelBottom}; }
    RenderPicture* Canvas() const { return canvas; }
    const AnnotationSlot& Layer(int32_t index) const { return slots[index & 1]; }
    bool Modified() const { return modified; }
    bool EraseMode() const { return eraseMode; }
    int32_t Slot() const { return slot; }
    int32_t Colour() const { return colour; }
    int32_t Frame() const { return frame; }
    bool CloseRequested() const { return closeRequested; }
    const std::vector<StrokePoint>& Points() const { return points; }
    RenderSystem* Device() const { return device; }
    // The five shared shaders: combine-add, combine-subtract, the red, green and blue keys.
    static ShaderProgram* Shader(int32_t index);
    // The slot remembered from the last close (0 at start).
    static int32_t RememberedSlot();

private:
    friend struct AnnotationSlot;
    // Capturing a sample of the pointer (input pass of a player view).
    void CaptureSample(brelView* pane);
    // Save, Close and the remembered slot, as a requested close runs.
    void FinishClose();
    // The project holding the item, the item's chat (null without one).
    PlxProject* ItemProject() const;
    ProjectChat* ItemChat(bool make) const;
    // Deletes the stored annotation of the frame; true when there was one.
    bool DeleteStored(int32_t annotationFrame);
    // A new empty layer picture (1280 x 720, cleared); null when it cannot be made.
    RenderPicture* MakeEmptyPicture();
    // Writes the current layer's picture to the file; false when every try failed.
    bool WriteLayer(RenderPicture* picture, const char* path);
    void ContinueRender();
    // The render system of the library in use from now on.
    void UseDevice(RenderSystem* system);

    int32_t panelLeft = 0, panelTop = 0, panelRight = 0, panelBottom = 0;
    RenderLib* library = nullptr;
    RenderSystem* device = nullptr;
    RenderSystem* madeWith = nullptr; // the system that made the canvas and the layers' pictures
    brelView* view = nullptr;
    Engine2D* engine = nullptr;
    layoutViewer* viewer = nullptr;
    bool active = false;
    bool closeRequested = false;
    void* item = nullptr;
    bool modified = false;
    LoopStopwatch autosave;
    int32_t slot = 0;
    AnnotationSlot slots[2];
    Sprite* brush = nullptr;
    Sprite* eraser = nullptr;
    Engine2D* spriteEngine = nullptr; // the engine the sprites came from
    RenderPicture* canvas = nullptr;
    int32_t frame = -1;
    std::vector<StrokePoint> points;
    bool drawing = false;
    int32_t colour = 0;
    bool eraseMode = false;
    // The clicks of the last input pass, kept for the draw pass unless an element used them.
    bool leftClick = false, rightClick = false;
    // The image rectangle of the viewer as the overlay last drew it (pane pixels).
    float imageRect[4] = {0, 0, 0, 0};
};

// The global instance; null until the services made it.
Paint_Tool* ThePaintTool();
