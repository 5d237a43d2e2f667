// The rendered media item: its own graph library, the render instance through which it shows a
// frame (stand-alone or under a clip version) and the drawing of that frame into its thumbnail.
#include "engine/RenderPicture.h"
#include "engine/RenderSystem.h"
#include "engine/WinView.h"
#include "graph/GraphLib.h"
#include "graph/GraphWalk.h"
#include "graph/LoaderRef.h"
#include "graph/NodeKinds.h"
#include "graph/RenderLib.h"
#include "graph/RenderNode.h"
#include "graph/TrackNodes.h"
#include "graph/Tracks.h"
#include "media/formats/ImageTypes.h"
#include "media/items/ThumbItem.h"
#include "media/items/ThumbPicturePool.h"
#include "media/metadata/MetaData.h"
#include "media/movies/MovieFlags.h"
#include "project/GraphServices.h"
#include "project/ProjectServices.h"
#include "render/FitAspectRect.h"
#include "render/PicturePlacement.h"
#include "RenderDevices/LowLevel2/PathStrings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// An empty text becomes null, so callers test one value for "no name"; otherwise the copy comes
// from strdup and the caller frees it with free, as GetFrameDisplayName does.
char* ThumbRenderCopy(const std::string& text) {
    return text.empty() ? nullptr : strdup(text.c_str());
}

} // namespace

// With a node, the search goes from source to source until a node refers to a graph or is itself a
// loader. An item whose node leads nowhere gets null; its library's main graph is asked only when
// there is no node at all.
_Loader* GetThumbItemLoader(Thumb_Item* item) {
    auto* rendered = dynamic_cast<Thumb_Render*>(item);
    if (!rendered) return nullptr;
    if (BaseNode* node = rendered->node) {
        // The step limit ends the walk when sources form a longer ring; a node that is its own
        // source is caught by the next == node test below.
        for (uint32_t step = 0; node && step < kGraphWalkDepthLimit; ++step) {
            if (node->refGraph) return GetGraphLoader(node->refGraph);
            if (auto* loader = dynamic_cast<_Loader*>(node->renderNode)) return loader;
            BaseNode* next = GetSourceNode(node);
            if (!next || next == node) return nullptr;
            node = next;
        }
        return nullptr;
    }
    return rendered->library ? GetGraphLoader(rendered->library->mainGraph) : nullptr;
}

Thumb_Render::Thumb_Render(RenderLib* engine, PlxProject* owner) : Thumb_Item(owner) {
    if (engine) renderSystem = engine->GetRenderSystem();
    renderEngine = engine;
}

// The desktop library holds a reference node to the item's library, so it is released first.
// renderEngine is cleared last because releasing the desktop library and destroying the instance
// both go through it.
Thumb_Render::~Thumb_Render() {
    ReleaseRender(true);
    if (desktopLibrary && renderEngine) renderEngine->LibRelease(desktopLibrary);
    desktopLibrary = nullptr;
    linkedGraph = nullptr;
    if (library) Graph().ReleaseLibrary(library);
    library = nullptr;
    if (renderInstance && renderEngine) renderEngine->DestroyInstance(renderInstance);
    renderInstance = nullptr;
    delete nodeArray;
    nodeArray = nullptr;
    renderEngine = nullptr;
}

// A render system already set is kept even if the engine has another. On failure library is null,
// so GetLength and GetThumbItemLoader fall back to their other sources.
bool Thumb_Render::CreateLibrary(RenderLib* engine) {
    renderEngine = engine;
    if (engine && !renderSystem) renderSystem = engine->GetRenderSystem();
    if (library) Graph().ReleaseLibrary(library);
    library = Graph().CreateLibrary(engine, "comp");
    if (!library) return false;
    if (const char* libraryName = Graph().LibraryName(library)) name = libraryName;
    return true;
}

// Stores the links without touching an existing render instance. A non-null ownerLib makes the
// next CreateRenderInstance build under the clip version instead of stand-alone.
void Thumb_Render::SetNode(PlxProject* owner, GraphLibB* ownerLib, BaseGraph* graph, BaseNode* ownerNode) {
    ownerProject = owner;
    ownerLibrary = ownerLib;
    ownerGraph = graph;
    node = ownerNode;
}

// There are two routes. Without an owner library the item's own library is wrapped by reference in
// a "linked" graph of a desktop library; with one, the instance is made directly on that library,
// with node as its root. Render calls this when no instance exists yet.
void Thumb_Render::CreateRenderInstance(int32_t flags) {
    ReleaseRender(false);
    if (!renderEngine) return;
    if (!ownerLibrary) {
        if (desktopLibrary) renderEngine->LibRelease(desktopLibrary);
        desktopLibrary = nullptr;
        linkedGraph = nullptr;
        desktopLibrary = renderEngine->libbAdd("desktop", project);
        if (!desktopLibrary) return;
        {
            // The enclosing braces end the edit before CreateInstance below, so the instance is
            // made from the finished graph; the early return inside them ends it too.
            GraphEditLock edit(desktopLibrary);
            linkedGraph = desktopLibrary->GraphAdd("linked");
            if (!linkedGraph) return;
            desktopLibrary->mainGraph = linkedGraph;
            GraphAddRefNode(desktopLibrary, linkedGraph, library);
            // Every free slot of the reference becomes an input or output of "linked" of its name.
            std::vector<BaseNode*> references;
            for (BaseNode* each : linkedGraph->nodes)
                if (each->isRef) references.push_back(each);
            for (BaseNode* reference : references)
                for (int32_t kind : {kSlotInput, kSlotOutput}) {
                    std::vector<std::pair<uint32_t, std::string>> free;
                    for (const NodeSlot& slot : reference->slots)
                        if (slot.kind == kind && slot.links.empty()) free.emplace_back(slot.index, slot.name);
                    for (const auto& [index, slotName] : free) {
                        const SlotRef end{reference, kind, index, 0};
                        GraphConnectIO(desktopLibrary, linkedGraph, &end, slotName.c_str(), kind);
                    }
                }
            delete nodeArray;
            nodeArray = new PtrArray<BaseNode>();
            rootNode = nullptr;
            // The table is built after the connections, so that it covers them; starting from
            // position 0, NextIONode then gives the first output as the root. Render fails with 2
            // if the instance has no root.
            linkedGraph->BuildIOTable();
            uint32_t position = 0;
            rootNode = linkedGraph->NextIONode(kSlotOutput, &position);
        }
        if (renderInstance) renderEngine->DestroyInstance(renderInstance);
        renderInstance = renderEngine->CreateInstance(desktopLibrary, nodeArray, rootNode, 3, 0, nullptr);
    } else {
        delete nodeArray;
        nodeArray = new PtrArray<BaseNode>();
        if (renderInstance) renderEngine->DestroyInstance(renderInstance);
        renderInstance = nullptr;
        // One key at 0 carries the item's timeOffset into the instance; the stand-alone route
        // passes no curve.
        AnimCurve curve;
        curve.SetKey(0, float(timeOffset));
        renderInstance = renderEngine->CreateInstance(ownerLibrary, nodeArray, node, 3, 0, &curve);
    }
    if (!renderInstance) return;
    renderInstance->requestFlag = 0;
    const std::string projectName = project ? Projects().ProjectName(project) : std::string();
    renderInstance->label = projectName;
    // The test is for exactly 8, not for the bit: flags of 10 (8 and 2) give mode 0, because a
    // thumbnail is wanted as well. Render applies the same test again on each use of the instance.
    renderInstance->mode = flags == 8 ? 1 : 0;
}

// ---- Frames ----

char* Thumb_Render::GetFrameFile() {
    _Loader* loader = GetThumbItemLoader(this);
    return loader ? ThumbRenderCopy(loader->GetFrameFilename(currentFrame)) : nullptr;
}

// Frames of a movie share one file, so the frame number goes in before the extension: "clip.mov"
// at frame 12 becomes "clip_12.mov". A file without an extension, or a loader without a video
// stream, keeps its name unchanged.
char* Thumb_Render::GetFrameName() {
    _Loader* loader = GetThumbItemLoader(this);
    if (!loader) return nullptr;
    std::string file = loader->GetFrameFilename(currentFrame);
    if (!file.empty() && loader->videoStream) {
        // The extension's dot: one in a folder name is no extension.
        const size_t separator = file.find_last_of("/\\:");
        const size_t dot = file.rfind('.');
        if (dot != std::string::npos && (separator == std::string::npos || dot > separator))
            file.insert(dot, "_" + std::to_string(currentFrame));
    }
    return ThumbRenderCopy(file);
}

// Wrapping shifts by one length at most, so callers pass a frame less than one length outside the
// range: with length 100, 105 becomes 5 and -1 becomes 99, but 250 becomes 150.
void Thumb_Render::SetFrame(int64_t frame, bool wrap) {
    const int64_t length = GetLength();
    if (!wrap) {
        // The upper bound is tested first, so an empty item (length 0) goes to -1 and then ends at
        // 0.
        if (frame >= length) frame = length - 1;
        if (frame < 0) frame = 0;
    } else {
        if (frame >= length) frame -= length;
        if (frame < 0) frame += length;
    }
    const int32_t result = int32_t(std::clamp<int64_t>(frame, INT32_MIN, INT32_MAX));
    // Locked frames and images are given up only on a real change; setting the same frame again
    // keeps them.
    if (result != currentFrame) {
        if (renderEngine && renderInstance) renderEngine->UnlockInstanceFrames(renderInstance);
        ReleaseImages();
    }
    currentFrame = result;
}

// Both branches make the needed test in Render true: dirty on an existing instance, or a last
// rendered frame that differs from the current one.
void Thumb_Render::RequestRender() {
    if (renderInstance)
        renderInstance->dirty = 1;
    else
        lastRenderedFrame = currentFrame - 1;
}

// The end is exclusive: a range of 0 to 100 counts 100 frames, and SetFrame clamps to 99. For a
// node, its direct source alone is looked at, unlike the longer walk in GetThumbItemLoader.
int32_t Thumb_Render::GetLength() {
    if (library) return library->GetEnd() - library->GetStart();
    if (!node) return defaultEnd - defaultStart;
    BaseNode* source = GetSourceNode(node);
    if (source && source->refGraph && source->refGraph->lib)
        if (GraphLibB* referenced = source->refGraph->lib->owner)
            return referenced->GetEnd() - referenced->GetStart();
    return defaultEnd - defaultStart;
}

// renderInstance stays set, so the next Render reuses it rather than calling CreateRenderInstance.
void Thumb_Render::FreeRender() {
    if (renderInstance && renderEngine) renderEngine->RebuildInstance(renderInstance, nullptr);
}

void Thumb_Render::Reload(int32_t /*kind*/) {
    FreeRender();
    RequestRender();
    // With an instance, RequestRender sets just its dirty mark; this makes the frame test in
    // Render hold as well, even if that instance is gone by then.
    lastRenderedFrame = currentFrame - 1;
}

// Returns 0 when the frame is done or nothing needs doing, 1 when it is not finished and 2 on
// failure. Flag 2 asks for the thumbnail, flag 8 for metadata; flags of exactly 8 return at once
// when metadata is already held, whatever the frame.
int32_t Thumb_Render::Render(brelView* view, bool* isMovie, int32_t flags) {
    if (flags == 8 && metaData) return 0;
    const bool needed = ((flags & 2) && !thumbPicture) || currentFrame != lastRenderedFrame ||
                        (renderInstance && renderInstance->dirty) || ((flags & 8) && !metaData);
    if (!needed) {
        // A frame that failed keeps answering 2 without another attempt until the frame changes or
        // a render is requested.
        if (renderState == 2) return 2;
        renderState = 0;
        return 0;
    }
    if (!renderInstance) CreateRenderInstance(flags);
    if (renderInstance) renderInstance->SetMode(flags == 8 ? 1 : 0);
    if (!renderInstance || !renderInstance->root || !renderEngine) {
        renderState = 2;
        return 2;
    }

    // The version's own frame: its media-in off, its clip's in-point on.
    float time = float(currentFrame);
    // At frame 30 with a mediaIn of 10 and an inPoint of 100, the time is 30 - 10 + 100 = 120.
    // Without a version node it stays 30.
    if (auto* version = node ? dynamic_cast<_ClipV*>(node->renderNode) : nullptr) {
        if (ParamValue* mediaIn = version->FindParam("mediaIn")) time -= mediaIn->GetNumber();
        if (_ClipM* clip = GetVersionClip(version))
            if (ParamValue* inPoint = clip->FindParam("inPoint")) time += inPoint->GetNumber();
    }
    renderInstance->SetTime(time, 0.0f);

    // The thumbnails decode movies at the cut view's level.
    MovieQualityLevel.Set(8);
    RenderRequest request;
    request.kind = 10;
    request.viewFlags = 0;
    request.level = MovieQualityLevel.Get();
    request.param = 0.0f;
    request.sourceFlag = 0;
    request.skipFailed = 0;
    request.exactFrame = 1;

    // Reads frameResult by reference, so it is meaningful only after the engine's Render call.
    // *isMovie is set to true but never to false here; the caller initialises it.
    auto firstIsMovie = [&] {
        const FrameOutput* first = frameResult.outputs.empty() ? nullptr : frameResult.outputs.front();
        return first && MovieTypeFromName(first->name.c_str()) != 0;
    };
    int32_t state = 1;
    RenderPicture* output = renderEngine->Render(renderInstance, &frameResult, &request);
    if (!output) {
        if (isMovie && firstIsMovie()) *isMovie = true;
    } else {
        if (const FrameOutput* first = frameResult.outputs.empty() ? nullptr : frameResult.outputs.front()) {
            auto* record = dynamic_cast<MetaData*>(first->metaData);
            if (record != metaData) {
                // The new record is retained before the old one is let go. The same record again
                // leaves its count alone, and an output without metadata drops the one held.
                if (record) record->IncRef();
                if (metaData) metaData->DecRef();
                metaData = record;
            }
            if (isMovie && firstIsMovie()) *isMovie = true;
        }
        lastRenderedFrame = currentFrame;
        state = 0;
        if (flags & 2) AcquireThumbPicture();
        if (frameResult.done) {
            mediaWidth = output->texture ? int32_t(output->texture->desc.width) : 0;
            mediaHeight = output->texture ? int32_t(output->texture->desc.height) : 0;
        }
        if ((flags & 2) && thumbPicture && thumbPicture->BeginTarget()) {
            // Opaque black fills whatever part of the thumbnail the fitted picture does not cover.
            thumbPicture->texture->Clear(0.0f, 0.0f, 0.0f, 1.0f);
            if (output->texture && output->texture->desc.width && output->texture->desc.height) {
                const float width = float(output->texture->desc.width);
                const float height = float(output->texture->desc.height);
                const FittedRect fitted = FitAspectRect(int32_t(width), int32_t(height),
                                                        ThumbPicturePool::kWidth, ThumbPicturePool::kHeight);
                // Colour replaced, destination alpha kept; filtered where it is scaled.
                if (DeviceMaterial* material = output->material) {
                    material->blendCode = 13;
                    material->filterCode = 1;
                    std::fill(std::begin(material->furtherWords), std::end(material->furtherWords), 1);
                }
                // The engine's picture is shared (a viewer may draw it next): placed for the card
                // only while it is drawn.
                const PicturePlacementKeep kept(output);
                output->position[0] = float(fitted.x);
                output->position[1] = float(fitted.y);
                // A picture 1920 wide fitted to a width of 192 is scaled by 0.1.
                output->scale[0] = float(fitted.width) / width;
                output->scale[1] = float(fitted.height) / height;
                output->Draw();
            }
            thumbPicture->EndTarget();
        }
        // The output is given back after its last use; nothing below may touch it.
        renderEngine->ReleaseOutput(renderInstance);
        if (view && view->Target()) view->Target()->RenderContinue();
    }

    // The engine's result state overrides the state set above: its 1 means done (0) and its 0
    // means unfinished (1), even if an output was drawn. Other values keep the earlier state.
    switch (frameResult.state) {
    case 1:
        state = 0;
        break;
    case 0:
        state = 1;
        break;
    case 2:
        state = 2;
        if (thumbPicture && thumbPicture->texture) {
            // Black replaces the picture of an earlier frame, which would otherwise pass for this
            // one.
            thumbPicture->texture->Clear(0.0f, 0.0f, 0.0f, 1.0f);
            if (view && view->Target()) view->Target()->RenderContinue();
        }
        // Recording the failed frame stops Render from trying it again on each call.
        lastRenderedFrame = currentFrame;
        break;
    default:
        break;
    }
    renderState = state;
    return state;
}

// ---- Display names ----

void GetFrameDisplayName(Thumb_Item* item, StrBuf& out) {
    // The name is freed after out.Set because FindFileName may return a pointer into it.
    char* name = item ? item->GetFrameName() : nullptr;
    out.Set(name ? FindFileName(name) : "");
    std::free(name);
}

// The result is emptied first, so each early return leaves an empty name. The name comes from the
// loader's first reference, and only if that has outputs.
void GetRefDisplayName(Thumb_Item* item, StrBuf& out) {
    out.Set("");
    _Loader* loader = GetThumbItemLoader(item);
    if (!loader || loader->refs.empty() || !loader->refs.front()) return;
    const LoaderRef* first = loader->refs.front();
    if (first->outputs.empty()) return;
    char shortened[256] = {};
    AbbreviatePath(first->file.c_str(), shortened, sizeof shortened);
    // Text before the dots is dropped: a shortened "/vol/.../a.exr" is shown as ".../a.exr".
    const char* dots = std::strstr(shortened, "...");
    out.Set(dots ? dots : shortened);
}

// The item is ignored: the size is that of the active project, even if the item belongs to
// another.
void ActiveProjectSize(Thumb_Item*, int32_t size[2]) {
    Projects().FrameSize(Projects().ActiveProject(), &size[0], &size[1]);
}
