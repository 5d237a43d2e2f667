// The paint tool's annotation layers: loading them from the project's annotation files, merging
// the canvas in and writing them back, drawing them over the viewer and into renders.
#include "RenderDevices/LowLevel2/Files.h"
#include "app/App_Plx.h"
#include "engine/Engine2D.h"
#include "engine/EngineTexture.h"
#include "engine/MediaSource.h"
#include "engine/RenderPicture.h"
#include "engine/RenderSystem.h"
#include "graph/RenderLib.h"
#include "media/formats/ImageFormat.h"
#include "media/formats/output/OutputWriter.h"
#include "platform/Log.h"
#include "platform/LoopClock.h"
#include "platform/VirtualKeys.h"
#include "platform/Window.h"
#include "project/ProjectServices.h"
#include "project/document/PlxProject.h"
#include "render/PicturePlacement.h"
#include "render/RenderStep.h"
#include "script/util/DataFolders.h"
#include "script/util/NativePath.h"
#include "script/util/SaveTarget.h"
#include "tools/PaintTool.h"
#include "tools/ReviewToolsInstall.h"
#include "views/PaneViews.h"
#include "views/ReviewToolServices.h"
#include "views/layout/PlayerLayout.h"
#include "views/player/View_Player.h"

#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>

namespace {

// The five shaders, shared by every paint tool of the process, and the render system they belong
// to (a shutdown of that system deletes them).
struct PaintShaders {
    // Compared by address and not dereferenced, so it may name a system that is already gone.
    RenderSystem* system = nullptr;
    // Index 0 adds the canvas, 1 subtracts it, and 2 to 4 are the red, green and blue keys.
    // DrawOverlay picks 0 or 1 by eraseMode.
    ShaderProgram* programs[5] = {};
};
PaintShaders s_Shaders;

// Texture unit 0 is "tex1" (the picture drawn), unit 1 "tex2" (the canvas, its coordinates in
// the second set).
const char kCombineAdd[] = "uniform sampler2D tex1;\n"
                           "uniform sampler2D tex2;\n"
                           "void main() {\n"
                           "    gl_FragColor = texture2D(tex1, gl_TexCoord[0].xy) + "
                           "texture2D(tex2, gl_TexCoord[1].xy);\n"
                           "}\n";
// Used while eraseMode is set: the canvas is taken off all four channels, alpha included, so
// erased places also turn transparent.
const char kCombineSubtract[] = "uniform sampler2D tex1;\n"
                                "uniform sampler2D tex2;\n"
                                "void main() {\n"
                                "    gl_FragColor = texture2D(tex1, gl_TexCoord[0].xy) - "
                                "texture2D(tex2, gl_TexCoord[1].xy);\n"
                                "}\n";
// Keeps the pixels where one channel clearly dominates the other two, at full strength.
std::string ChannelKey(const char* channel, const char* other1, const char* other2, const char* out) {
    // The two differences are added, so an excess over just one other channel counts. For red,
    // (0.5, 0.49, 0.5) gives 0.01 + 0 and, times 100, full strength, while an even grey gives 0
    // and vanishes.
    return std::string("uniform sampler2D tex1;\n"
                       "void main() {\n"
                       "    vec4 p = texture2D(tex1, gl_TexCoord[0].xy);\n"
                       "    float t1 = clamp(p.") +
           channel + " - p." + other1 + ", 0.0, 1.0);\n    float t2 = clamp(p." + channel + " - p." + other2 +
           ", 0.0, 1.0);\n    float t3 = (t1 + t2) * 100.0;\n    gl_FragColor = " + out + ";\n}\n";
}

// Looks the address up without touching the program, so a pointer to a deleted one can be passed
// and is simply not found.
bool ProgramListed(RenderSystem* system, ShaderProgram* program) {
    for (const auto& listed : system->shaders)
        if (listed.get() == program) return true;
    return false;
}

// The set is kept or replaced as a whole: one program that is null or no longer listed causes all
// five to be made again. A shader that could not be created is therefore tried again at the next
// call.
void MakeShaders(RenderSystem* system) {
    if (!system) return;
    bool valid = s_Shaders.system == system;
    for (ShaderProgram* program : s_Shaders.programs)
        valid = valid && program && ProgramListed(system, program);
    if (valid) return;
    // Programs of another (or a shut down) system are not ours to release.
    s_Shaders = PaintShaders{};
    s_Shaders.system = system;
    // The order fixes the indexes that Shader hands out, so a new text belongs at the end, with
    // the array sizes and the loop bounds raised to match.
    const std::string texts[5] = {kCombineAdd, kCombineSubtract,
                                  ChannelKey("r", "g", "b", "vec4(t3, 0.0, 0.0, t3)"),
                                  ChannelKey("g", "r", "b", "vec4(0.0, t3, 0.0, t3)"),
                                  ChannelKey("b", "r", "g", "vec4(0.0, 0.0, t3, t3)")};
    for (int i = 0; i < 5; ++i)
        s_Shaders.programs[i] = system->CreateShader("paint", texts[i].c_str(), int(texts[i].size()));
}

// Compares addresses only and leaves the sprite untouched, as it may have been deleted by its
// engine. The engine itself is read and must still exist.
bool SpriteListed(Engine2D* engine, Sprite* sprite) {
    if (!engine || !sprite) return false;
    for (const auto& listed : engine->Sprites())
        if (listed.get() == sprite) return true;
    return false;
}

Sprite* LoadPaintSprite(Engine2D* engine, const char* name) {
    const std::string path = InternalPath((ProgramFolderPath() + "system/images/paint/" + name).c_str());
    Sprite* sprite = engine->LoadSprite(path.c_str());
    // A sprite without a texture is returned as it is, since the pivot is worked out from the
    // texture's size.
    if (!sprite || !sprite->texture) return sprite;
    // Centred on its point, blended by its alpha.
    sprite->pivotX = float(sprite->texture->width) / 2.0f;
    sprite->pivotY = float(sprite->texture->height) / 2.0f;
    sprite->SetMaterialModes(4, 1); // blend code 2: source alpha, one minus source alpha
    return sprite;
}

// An RGBA 8-bit picture that can be drawn into and from, cleared.
RenderPicture* MakeTargetPicture(RenderSystem* system, uint32_t width, uint32_t height,
                                 uint64_t usage = kTextureUsageOffscreenTarget) {
    if (!system) return nullptr;
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.channels = 4;
    desc.bitsPerChannel = 8;
    desc.usage = usage;
    RenderPicture* picture = system->CreateRenderPicture(desc);
    if (!picture) return nullptr;
    // A picture without a device texture is given back at once, so callers need to test only the
    // pointer. They own what they get and must release it through the same system.
    if (!picture->texture || !picture->texture->deviceTexture) {
        system->ReleaseRenderPicture(picture);
        return nullptr;
    }
    picture->position[0] = picture->position[1] = 0;
    // Strokes are blended into these pictures and the result is saved, so leftover texture memory
    // would end up in a file.
    picture->texture->Clear(0, 0, 0, 0);
    return picture;
}

// An annotation file is another user's file: its header must describe a picture that the image
// framework's size rule and the device's texture limit allow before anything is read.
bool AnnotationSizeAllowed(const std::string& nativePath, RenderSystem* system) {
    // The TIFF library's handlers are shared by the whole process. They are silenced just for this
    // header read and put back before the first return, so other readers keep their messages.
    TIFFErrorHandler oldError = TIFFSetErrorHandler(nullptr);
    TIFFErrorHandler oldWarning = TIFFSetWarningHandler(nullptr);
    TIFF* tiff = TIFFOpen(nativePath.c_str(), "r");
    uint32_t width = 0, height = 0;
    if (tiff) {
        // A missing tag leaves the 0 in place, and a size of 0 is refused below.
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        TIFFClose(tiff);
    }
    TIFFSetErrorHandler(oldError);
    TIFFSetWarningHandler(oldWarning);
    // After TIFFClose the pointer serves only as a sign of whether the file could be opened.
    if (!tiff || !width || !height || !ImageSizeAllowed(width, height, 4, 1)) return false;
    // Without a device, or with a limit of 0, the general size rule alone decides.
    const int largest = system && system->device ? system->device->MaxTextureSize() : 0;
    return largest <= 0 || (width <= uint32_t(largest) && height <= uint32_t(largest));
}

// The path lies in the folder: the folder's text, then one name, a backslash and the file name,
// with no step up anywhere.
bool InsideFolder(const std::string& path, const char* folder) {
    if (!folder || !*folder) return false;
    const size_t length = std::strlen(folder);
    if (path.size() <= length || path.compare(0, length, folder) != 0) return false;
    const std::string rest = path.substr(length);
    if (rest.find("..") != std::string::npos || rest.find('/') != std::string::npos ||
        rest.find(':') != std::string::npos)
        return false;
    return std::count(rest.begin(), rest.end(), '\\') == 1 && rest.front() != '\\';
}

// Without the application object the text goes to the review tools' dialog box. A code of 0 means
// that no system error is known and adds nothing to that message.
void ShowSaveError(const char* text, int code) {
    if (ThePlx) {
        ThePlx->ShowError(text, code);
        return;
    }
    std::string message = text ? text : "";
    if (code > 0) message += " - ERRCODE " + std::to_string(code) + "\n";
    ReviewTools().ShowDialogBox(4, nullptr, nullptr, message.c_str());
}

} // namespace

// Null for an index out of range and also until MakeShaders has run, which SetShader is given as
// it is.
ShaderProgram* Paint_Tool::Shader(int32_t index) {
    return index >= 0 && index < 5 ? s_Shaders.programs[index] : nullptr;
}

// Frame -2 stands for no frame: -1 is the drawing for the whole clip and real frames start above
// it. With the entry gone too, the next LoadAnnotation reads the file again. The entry belongs to
// the chat and is only forgotten here, while the picture is owned and released.
void AnnotationSlot::Empty() {
    entry = nullptr;
    frame = -2;
    if (picture && owner && owner->device) owner->device->ReleaseRenderPicture(picture);
    picture = nullptr;
}

// Needs engine and device set beforehand. What is already there is kept, and a sprite or canvas
// that could not be made is tried again at the next call.
void Paint_Tool::PrepareResources() {
    if (engine && spriteEngine != engine) {
        // Sprites belong to the engine that loaded them.
        if (SpriteListed(spriteEngine, brush)) spriteEngine->ReleaseSprite(brush);
        if (SpriteListed(spriteEngine, eraser)) spriteEngine->ReleaseSprite(eraser);
        brush = eraser = nullptr;
        spriteEngine = engine;
    }
    if (engine) {
        if (!brush) brush = LoadPaintSprite(engine, "paint_brush_1.tif");
        if (!eraser) eraser = LoadPaintSprite(engine, "paint_eraser_1.tif");
    }
    MakeShaders(device);
    // The canvas keeps one fixed size, whatever the size of the media or the stored drawing. Save
    // and DrawOverlay scale it to fit.
    if (!canvas) canvas = MakeTargetPicture(device, kCanvasWidth, kCanvasHeight);
}

PlxProject* Paint_Tool::ItemProject() const {
    return item ? Projects().FindProjectOfItem(item) : nullptr;
}

// A chat is found by the item's name within its project. Without an item or an open project the
// answer is null, so callers have to check.
ProjectChat* Paint_Tool::ItemChat(bool make) const {
    PlxProject* project = ItemProject();
    if (!project) return nullptr;
    const std::string name = Projects().ItemName(item);
    return make ? Projects().GetChat(project, name.c_str())
                : Projects().FindAnnotatedChat(project, name.c_str());
}

bool Paint_Tool::DeleteStored(int32_t annotationFrame) {
    ProjectChat* chat = ItemChat(false);
    AnnotationFrame* entry = chat ? chat->FindAnnotation(annotationFrame) : nullptr;
    if (!entry) return false;
    // Slot 1 holds the drawing for the whole clip, stored as frame -1; slot 0 holds that of a
    // single frame.
    AnnotationSlot& layer = slots[annotationFrame == -1 ? 1 : 0];
    // The layer must let go before the entry is deleted, or it would keep a dangling pointer that
    // LoadAnnotation compares with.
    if (layer.entry == entry) layer.Empty();
    chat->DeleteAnnotation(entry);
    return true;
}

RenderPicture* Paint_Tool::MakeEmptyPicture() {
    return MakeTargetPicture(device, kCanvasWidth, kCanvasHeight);
}

// Brings the slot of the given frame up to date with its file. The result tells whether the chat
// lists the frame, not whether a picture was read: a missing or unreadable file still gives true
// with an empty layer, so callers must check the picture themselves.
bool Paint_Tool::LoadAnnotation(Engine2D* onEngine, void* mediaItem, int32_t mediaFrame) {
    AnnotationSlot& layer = slots[mediaFrame == -1 ? 1 : 0];
    PlxProject* project = mediaItem ? Projects().FindProjectOfItem(mediaItem) : nullptr;
    ProjectChat* chat =
        project ? Projects().GetChat(project, Projects().ItemName(mediaItem).c_str()) : nullptr;
    if (!chat) return false;
    bool found = false;
    for (const auto& held : chat->annotations) {
        AnnotationFrame* entry = held.get();
        if (entry->frame != mediaFrame) continue;
        found = true;
        const std::string path = chat->AnnotationFile(mediaFrame);
        const bool exists = !path.empty() && PathExists(path.c_str());
        // Read again when the slot holds another entry or frame, or when the file was written
        // since it was loaded. Save sets the same three fields after writing, so the tool's own
        // file is not read back.
        const bool reload = entry != layer.entry || mediaFrame != layer.frame ||
                            (exists && IsFileNewerThanTime(path.c_str(), layer.fileTime));
        if (!reload) return true;
        // A listed frame whose file is gone: nothing of another frame stays shown.
        layer.Empty();
        if (!exists) continue;
        // The time is taken before the read. If the file is replaced in between, it counts as
        // newer at the next call and is loaded again; taken afterwards, the change would go
        // unnoticed.
        DateTime written{};
        GetFileModTime(path.c_str(), written);
        std::string native;
        RenderPicture* read = nullptr;
        // The header check has to come first, because picture2load reads the whole picture.
        if (device && ResolveExistingPath(path.c_str(), native) && AnnotationSizeAllowed(native, device))
            read = picture2load(device, path.c_str());
        if (read && read->texture && read->texture->desc.width && read->texture->desc.height) {
            const uint32_t width = read->texture->desc.width, height = read->texture->desc.height;
            // The layer is a copy in an 8-bit RGBA target, whatever the file held, because Save
            // draws the canvas into it.
            RenderPicture* copy = MakeTargetPicture(device, width, height);
            if (copy && copy->BeginTarget()) {
                read->position[0] = read->position[1] = 0;
                read->scale[0] = float(width) / float(read->texture->desc.width);
                read->scale[1] = float(height) / float(read->texture->desc.height);
                if (read->material) read->material->blendCode = 12;
                read->SetShader(nullptr);
                read->Draw();
                copy->EndTarget();
                layer.picture = copy;
            } else if (copy) {
                device->ReleaseRenderPicture(copy);
            }
        }
        // Only the copy is kept; the picture as read goes in both the good and the failed case.
        if (read) device->ReleaseRenderPicture(read);
        // A failed read leaves the layer without an entry, so the next call tries again.
        if (layer.picture) {
            layer.entry = entry;
            layer.frame = mediaFrame;
            layer.fileTime = written;
        }
        ContinueRender();
        return true;
    }
    // The chat has no drawing for this frame, so the one of the frame shown before must not stay
    // in the slot.
    if (!found) layer.Empty();
    return found;
}

// True means that the new file is in place under its final name. The path is in the project's own
// form, while rename and unlink need the native one, hence the conversions in both directions.
bool Paint_Tool::WriteLayer(RenderPicture* picture, const char* path) {
    const uint32_t width = picture->texture->desc.width, height = picture->texture->desc.height;
    // A temporary name in the same folder that the watcher does not collect, renamed over the
    // file once it is whole: readers see the old or the new picture, a failed write keeps the old.
    std::string target;
    CreateFolders(path, false);
    if (!ResolveCreatePath(path, target)) {
        ShowSaveError(path, ENOENT);
        return false;
    }
    // The rename below would replace a link planted under the name rather than write through it;
    // the save is refused all the same, so that the user learns of it.
    if (RefuseLinkAtName(target)) {
        ShowSaveError(path, ELOOP);
        return false;
    }
    // Staying in the target's folder also keeps the file on the same file system, which rename
    // requires. Without a slash, npos + 1 wraps to 0 and the name stands alone.
    const size_t slash = target.rfind('/');
    std::random_device random;
    char name[64];
    // The process id and 64 random bits keep two programs that save at the same moment apart. The
    // longest name has 38 characters and fits the buffer.
    std::snprintf(name, sizeof name, "paint_%d_%08x%08x.tif", int(getpid()), random(), random());
    const std::string temporary = InternalPath((target.substr(0, slash + 1) + name).c_str());

    // The layer is a texture target: drawn unblended into an off-screen target, which the device
    // copies into memory.
    RenderPicture* offscreen = MakeTargetPicture(device, width, height, kTextureUsageOffscreenTarget);
    bool copied = false;
    if (offscreen && offscreen->BeginTarget()) {
        {
            const PicturePlacementKeep kept(picture);
            picture->position[0] = picture->position[1] = 0;
            picture->scale[0] = picture->scale[1] = 1;
            if (picture->material) picture->material->blendCode = 12;
            // Unit 1 and the shader are cleared so that the file gets the layer alone, without a
            // canvas combined in by a shader.
            picture->SetTexture(1, nullptr);
            picture->SetShader(nullptr);
            picture->Draw();
        }
        offscreen->EndTarget();
        copied = true;
    }
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.channels = 4;
    desc.bitsPerChannel = 8;
    desc.usage = kTextureUsageCpu;
    // A target that could not be drawn gives no readback texture, so nothing is written and the
    // error code stays 0.
    RenderTexture* readback = copied ? device->CreateTexture(desc) : nullptr;
    OutputWriter writer(temporary.c_str());
    writer.SetFormat(int32_t(width), int32_t(height), 1.0, "tempoutname", 4, 8);
    writer.quality = 64;
    bool written = false;
    int error = 0;
    if (readback && writer.OpenOutput()) {
        writer.Start();
        TextureLock lock;
        // The pixels stay mapped until WriteEnd, which is called only after a WriteStart that gave
        // memory.
        void* pixels = offscreen->texture->CopyTo(readback) ? readback->WriteStart(&lock, 0) : nullptr;
        if (pixels) {
            const ImageInfo image = QueueMappedImage(lock, pixels, width, height);
            written = writer.WriteFrameAs(image, temporary.c_str(), &error);
            readback->WriteEnd();
        } else {
            error = EIO;
        }
        // Runs after every successful OpenOutput, also when the frame failed, and before the
        // rename, so that the file is finished when it gets its final name.
        writer.Finish();
    }
    if (readback) device->ReleaseTexture(readback);
    if (offscreen) device->ReleaseRenderPicture(offscreen);
    ContinueRender();
    std::string nativeTemporary;
    if (written && ResolveExistingPath(temporary.c_str(), nativeTemporary) &&
        ::rename(nativeTemporary.c_str(), target.c_str()) != 0) {
        // Taken at once, before another call can overwrite errno.
        error = errno;
        written = false;
    }
    if (!written) {
        // The native name is already known if the rename was tried, else it is looked up here. The
        // temporary file is removed so that failed saves leave nothing behind; the target has not
        // been touched.
        if (!nativeTemporary.empty() || ResolveExistingPath(temporary.c_str(), nativeTemporary))
            ::unlink(nativeTemporary.c_str());
        ShowSaveError(path, error);
    }
    return written;
}

// Merges the canvas into the current slot's picture, writes the file, lists the frame in the chat
// and only then clears the canvas. Callers run it before they change slot or frame, because both
// decide where the strokes go.
void Paint_Tool::Save() {
    if (!item || !modified) return;
    PlxProject* project = ItemProject();
    AnnotationSlot& layer = slots[slot];
    if (slot == 1) layer.frame = -1;
    // Takes in a file that was changed since, so the strokes go on top of the newer drawing. It
    // also drops a blank picture that DrawOverlay made for a frame without a drawing: its frame is
    // -2, no entry matches, and the layer is emptied.
    if (layer.picture && project && canvas) LoadAnnotation(engine, item, layer.frame);
    ProjectChat* chat = project ? Projects().GetChat(project, Projects().ItemName(item).c_str()) : nullptr;
    bool saved = false;
    int32_t saveFrame = frame;
    std::string path;
    if (!chat) {
        LogPrintf(1, "WARNING: Annotation not found ! (Project not saved?)\n");
    } else {
        // A loaded picture goes back to its own frame. After a blank one was dropped above, the
        // frame last shown is used: strokes on an empty frame 12 are saved as 12.
        saveFrame = layer.picture ? layer.frame : frame;
        if (slot == 1) saveFrame = -1;
        if (!layer.picture) {
            layer.picture = MakeEmptyPicture();
            ContinueRender();
        }
        if (!layer.picture || !project || !canvas) {
            LogPrintf(1, "WARNING: Save failed\n");
        } else {
            RenderPicture* picture = layer.picture;
            if (picture->BeginTarget()) {
                canvas->position[0] = canvas->position[1] = 0;
                // Stretches the canvas over the whole picture: one half as wide as the canvas
                // gives 0.5.
                canvas->scale[0] = float(picture->texture->desc.width) / float(kCanvasWidth);
                canvas->scale[1] = float(picture->texture->desc.height) / float(kCanvasHeight);
                canvas->SetShader(nullptr);
                // One mode holds for the whole canvas, so it must not hold painted and erased
                // strokes at the same time.
                if (canvas->material) canvas->material->blendCode = eraseMode ? 6 : 10;
                canvas->Draw();
                picture->EndTarget();
                ContinueRender();
            }
            if (saveFrame < -1) {
                LogPrintf(1, "WARNING: Painting frame %d\n", saveFrame);
            } else {
                std::printf("Saving old drawing %d\n", saveFrame);
                path = chat->AnnotationFile(saveFrame);
                const char* folder = project->AnnotationFolder.GetMapped();
                // Checked before anything is written, so a path that leads out of the annotation
                // folder never reaches WriteLayer.
                if (path.empty() || !InsideFolder(path, folder)) {
                    LogPrintf(1, "WARNING: Annotation of '%s' has no file inside the annotation folder\n",
                              chat->name.c_str());
                } else {
                    // Tries at least once, then again every 0.1 seconds until a failed try ends 10
                    // seconds or more after the start. Save does not return before that.
                    const LoopStopwatch tries;
                    while (true) {
                        if (WriteLayer(picture, path.c_str())) {
                            saved = true;
                            break;
                        }
                        if (tries.Elapsed() >= 10.0) {
                            std::printf("couldn't save drawing\n");
                            break;
                        }
                        TheLoopClock().Sleep(0.1);
                    }
                }
            }
            chat->AddAnnotation(saveFrame);
            // The layer's picture now is the file's: it needs no reload for this entry.
            if (saved) {
                // AddAnnotation has to come first, so that there is an entry to find. The file
                // time keeps LoadAnnotation from taking this very file for a newer one.
                layer.entry = chat->FindAnnotation(saveFrame);
                layer.frame = saveFrame;
                GetFileModTime(path.c_str(), layer.fileTime);
            }
        }
    }
    // After a failed save modified stays set and the canvas keeps its strokes, so a later call
    // tries again.
    if (saved) {
        modified = false;
        if (canvas) canvas->texture->Clear(0, 0, 0, 0);
    }
}

void Paint_Tool::DrawOverlay(brelView* pane, RenderLib* renderLibrary, void* mediaItem,
                             layoutViewer* onViewer, int32_t mediaFrame, const float rectangle[4]) {
    PlayerLayout_Layout* layout = View_Player::ActiveLayout();
    // With several viewers nothing below runs, neither the drawing nor the timed save.
    if (layout && layout->ViewerCount() > 1) return;
    // Where the strokes land: the image as drawn.
    if (rectangle) std::copy(rectangle, rectangle + 4, imageRect);
    if (!renderLibrary) return;
    library = renderLibrary;
    // Device and engine must be in place before PrepareResources, which makes the shaders and
    // canvas on the one and loads the sprites into the other.
    UseDevice(library->GetRenderSystem());
    view = pane;
    engine = PaneEngine(pane);
    item = mediaItem;
    viewer = onViewer;
    PrepareResources();
    Window* window = PaneWindow(pane);
    if (window && window->KeyHit('G', 0)) {
        // Saved before the switch, as the canvas belongs to the slot that was current while
        // painting.
        Save();
        slot ^= 1;
    }
    // A requested close is carried out here, after the device and engine are set, and nothing is
    // drawn afterwards.
    if (closeRequested) {
        FinishClose();
        return;
    }
    if (!ThePlx || !ThePlx->annotationsShown) return;
    // Save clears the canvas, so the timed save waits until both buttons are up and does not cut
    // into a running stroke.
    const bool buttonDown = window && (window->LeftDown() || window->RightDown());
    if (!buttonDown && autosave.Elapsed() > 1.0) {
        Save();
        autosave.Restart();
    }
    // Must come before the assignment below: a drawing without a file is saved under the old value
    // of frame.
    if (mediaFrame != frame) Save();
    frame = mediaFrame;
    const bool clipFound = LoadAnnotation(engine, item, -1);
    const bool frameFound = LoadAnnotation(engine, item, frame);
    // While the tool is active only the current slot shows, even if nothing is stored yet.
    // Otherwise every stored drawing shows, both slots together if both exist.
    const bool drawLayer[2] = {active ? slot == 0 : frameFound, active ? slot == 1 : clipFound};
    ContinueRender();
    // The layers are loaded for any pane but drawn only in the player.
    if (!dynamic_cast<View_Player*>(pane) || !(drawLayer[0] || drawLayer[1]) || !canvas) return;
    const float ax = imageRect[0], ay = imageRect[1], bx = imageRect[2], by = imageRect[3];
    TextureLock canvasInfo;
    canvas->texture->GetInfo(&canvasInfo);
    // The canvas's share of its allocated texture, sampled through the second coordinate set.
    const float canvasUV[4] = {
        0, 0, canvasInfo.width > 0 ? float(kCanvasWidth) / float(canvasInfo.width) : 1.0f,
        canvasInfo.height > 0 ? float(kCanvasHeight) / float(canvasInfo.height) : 1.0f};
    // The drawing for the whole clip goes first, so that of the single frame lies on top.
    for (int32_t index : {1, 0}) {
        if (!drawLayer[index]) continue;
        AnnotationSlot& layer = slots[index];
        // A slot without a drawing gets a blank picture, because the canvas is shown only in
        // combination with one.
        if (!layer.picture) layer.picture = MakeEmptyPicture();
        RenderPicture* picture = layer.picture;
        if (!picture) continue;
        const float w = float(picture->texture->desc.width), h = float(picture->texture->desc.height);
        TextureLock info;
        picture->texture->GetInfo(&info);
        // The allocated texture can be larger than the picture: 1920 pixels in a texture 2048 wide
        // end at 0.9375, and sampling up to 1 would show the unused rest.
        const float maxU = info.width > 0 ? w / float(info.width) : 1.0f;
        const float maxV = info.height > 0 ? h / float(info.height) : 1.0f;
        if (picture->material) picture->material->blendCode = 9;
        picture->position[0] = ax;
        picture->position[1] = ay;
        // The quad is given in picture pixels and scaled onto the image: 1920 pixels on a
        // rectangle from 100 to 1060 give 0.5.
        picture->scale[0] = (bx - ax) / w;
        picture->scale[1] = (by - ay) / h;
        // Only the current layer holds the unsaved strokes.
        const bool withCanvas = active && index == slot;
        // The unsaved strokes are combined while drawing and the layer's picture stays unchanged;
        // merging them is left to Save.
        picture->SetTexture(1, withCanvas ? canvas->texture : nullptr);
        picture->SetShader(withCanvas ? Shader(eraseMode ? 1 : 0) : nullptr);
        DeviceVertex quad[4];
        const float corners[4][4] = {{0, 0, 0, 0}, {w, 0, maxU, 0}, {w, h, maxU, maxV}, {0, h, 0, maxV}};
        for (int i = 0; i < 4; ++i) {
            quad[i].x = corners[i][0];
            quad[i].y = corners[i][1];
            quad[i].u0 = corners[i][2];
            quad[i].v0 = corners[i][3];
        }
        picture->DrawQuad(quad, canvasUV);
        // Unbound again so that a later draw of this picture does not sample the canvas.
        picture->SetTexture(1, nullptr);
        picture->SetShader(nullptr);
    }
    ContinueRender();
}

// Fills the two slots that DrawBurnIn draws, so it has to run before it for each frame. The result
// covers the single frame only; a drawing for the whole clip is loaded as well but not reported.
bool Paint_Tool::LoadBurnIn(RenderLib* renderLibrary, Engine2D* onEngine, void* mediaItem,
                            int32_t mediaFrame) {
    if (!renderLibrary) return false;
    library = renderLibrary;
    UseDevice(library->GetRenderSystem());
    engine = onEngine;
    LoadAnnotation(engine, mediaItem, -1);
    return LoadAnnotation(engine, mediaItem, mediaFrame);
}

// Draws what the slots hold and leaves the first three parameters unused. The canvas takes no
// part, so unsaved strokes do not show in the result.
void Paint_Tool::DrawBurnIn(RenderLib*, Engine2D*, void*, int32_t x, int32_t y, int32_t width,
                            int32_t height) {
    for (int32_t index : {1, 0}) {
        RenderPicture* picture = slots[index].picture;
        if (!picture || !picture->texture) continue;
        if (picture->material) picture->material->blendCode = 9;
        picture->SetTexture(1, nullptr);
        picture->SetShader(nullptr);
        picture->position[0] = float(x);
        picture->position[1] = float(y);
        // Fits the drawing to the given area whatever its own size: 960 pixels on a width of 1920
        // give 2.
        picture->scale[0] = float(width) / float(picture->texture->desc.width);
        picture->scale[1] = float(height) / float(picture->texture->desc.height);
        picture->Draw();
    }
}

// Null when the slot holds no tool or one of another type, so callers must check.
Paint_Tool* ThePaintTool() {
    return dynamic_cast<Paint_Tool*>(InstalledReviewTools().Slot(ReviewToolServices::Tool::Paint).instance);
}

// Does the set-up and loading of DrawOverlay without its drawing, key handling or timed save.
void Paint_Tool::Bind(RenderLib* renderLibrary, Engine2D* onEngine, void* mediaItem, int32_t mediaFrame) {
    library = renderLibrary;
    UseDevice(library ? library->GetRenderSystem() : nullptr);
    engine = onEngine;
    item = mediaItem;
    PrepareResources();
    // As the overlay follows the shown frame.
    if (mediaFrame != frame) Save();
    frame = mediaFrame;
    LoadAnnotation(engine, item, -1);
    LoadAnnotation(engine, item, frame);
}

void Paint_Tool::SelectSlot(int32_t index) {
    // Only the lowest bit counts, so 2 means slot 0 and 3 means slot 1. Choosing the current slot
    // does nothing, not even a save.
    if ((index & 1) == slot) return;
    // Has to run while slot still names the old layer, as Save merges the canvas into that one.
    Save();
    slot = index & 1;
}
