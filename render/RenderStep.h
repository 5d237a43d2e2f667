#pragma once
// The render step's parts: the output's set-up (writers, target), the layout render of a frame
// through the step's own viewer, the composition of a normal output's frame with its burn-ins,
// and the read-back that hands it to the writers with the frame's share of the audio.
//
// The step keeps one process-wide layout viewer without a layout; on every call it is bound to
// the output being rendered (its four pipelines and frame results). An output that closes or is
// deleted while bound unbinds it, so the viewer never holds a freed pipeline.
//
// Threads: main thread only, inside the driver's render bracket of the device.
#include "RenderDevices/RDevice_OpenGL/TextureLock.h"
#include "media/formats/ImageFormat.h"

#include <cstdint>
#include <string>

class DrawContext;
class QueueControls;
class RenderLib;
class _Queue3Out;
class layoutViewer;
struct ViewerRenders;

// ---- Rules of the output's set-up ----
// The layout viewer's stereo code of an output stereo mode (None 0, Anaglyph 1, Horizontal 3,
// Vertical 4, Flickerx2 10, Dualstream 11, HorizScaled 6, VertScaled 7, Interlaced 2,
// Checkboard 8, Difference 9); 0 for an unknown mode.
int32_t QueueStereoCode(int32_t stereoMode);
// The writer's frame size: a negative width -p takes p percent of the source size; a 0 takes
// the source's side; both sides non-zero are aligned (width rounded up to the alignment, height
// the least floor(w / aspect + 0.5) + k x alignment not below h), never below the alignment.
void QueueFrameSize(int32_t sourceWidth, int32_t sourceHeight, int32_t width, int32_t height,
                    int32_t alignment, int32_t* outWidth, int32_t* outHeight);
// The dual-stream name of one eye: a sequence's last '#' becomes "_left_#" or "_right_#"; a
// movie's extension dot (in the file name only) becomes "_left." or "_right.", and a name
// without one gets "_left" or "_right" appended.
std::string QueueEyeFileName(const std::string& path, int32_t eye, bool sequence);
// The WAV sidecar of a movie path: the file name's extension replaced by "wav", or ".wav"
// appended when the file name has none.
std::string QueueWavFileName(const std::string& path);
// A proxy path is built from the media path's last folders: one holding a ".." component would
// leave its proxy root, and is not written.
bool QueueProxyPathInside(const std::string& path);

// The image record of a mapped readback texture: the mapped pixels themselves (no copy, never
// changed), with the depth, pitch and channel order the mapping reports, and the size asked for
// (the device may allocate more).
ImageInfo QueueMappedImage(const TextureLock& lock, void* pixels, uint32_t width, uint32_t height);

// ---- Frame timing ----
// The audio bytes of frame f: (bits / 8) x channels x (trunc(rate (f + 1) / fps) -
// trunc(rate f / fps)), so that the frames of a sequence sum to its exact sample count. 0 for a
// rate that is not above 0.
int64_t QueueFrameAudioBytes(uint32_t sampleRate, uint32_t channels, uint32_t bits, int32_t frame,
                             double fps);
// The burnt-in time code of a frame: whole-number rate floor(fps + 0.5), no drop-frame counting,
// "%02d:%02d:%02d:%03d  " above 100 frames a second, else "%02d:%02d:%02d:%02d  ".
std::string QueueTimecodeText(int32_t frame, double fps);

// ---- The step's viewer ----
// The process-wide viewer (null until the first set-up made it).
layoutViewer* RenderStepViewer();
// The output the viewer is bound to (null: none).
_Queue3Out* RenderStepViewerOutput();
// Binds the viewer (made when missing) to the output: its pipelines become the viewer's inputs,
// rendered through the queue's render library. A change of output first drops the pictures of
// the one before.
layoutViewer* BindRenderStepViewer(_Queue3Out* output, RenderLib* library);
// Drops the viewer's pictures and inputs when it is bound to the output.
void UnbindRenderStepViewer(_Queue3Out* output);
// Renders the inputs of the render state into their pictures; true when every input in use
// shows the frame. eyes 1 or 2, inputs 1 or 2.
bool RenderLayoutFrame(ViewerRenders* renders, RenderLib* library, int32_t frame, double fps,
                       int32_t stereoCode, int32_t stereoView, int32_t eyes, int32_t inputs);

// ---- Composition and writing (FrameCompose.cpp) ----
// Composes the frame that the viewer rendered into the output's target, burns in what the
// options ask for and writes it (both eyes' writers in the dual-stream mode).
void ComposeOutputFrame(QueueControls* controls, DrawContext* context, _Queue3Out* output,
                        layoutViewer* viewer);
// Draws the enabled burn-ins into the current target.
void BurnInOverlays(QueueControls* controls, DrawContext* context, layoutViewer* viewer, void* item,
                    int32_t mediaFrame, int32_t shotIndex, _Queue3Out* output);
// Reads the target back into the readback texture and writes it to the writer of the slot; slot
// 0 also writes the frame's audio.
void WriteRenderFrame(QueueControls* controls, DrawContext* context, _Queue3Out* output, int32_t slot);
