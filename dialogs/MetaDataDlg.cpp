#include "dialogs/MetaDataDlg.h"

#include "RenderDevices/LowLevel2/Files.h"
#include "RenderDevices/LowLevel2/SequenceList.h"
#include "app/App_Plx.h"
#include "farm/CompFiles.h"
#include "graph/BaseGraph.h"
#include "graph/GraphLib.h"
#include "graph/LoaderRef.h"
#include "graph/NodeKinds.h"
#include "graph/RenderNode.h"
#include "graph/Tracks.h"
#include "media/items/ThumbItem.h"
#include "media/metadata/MetaData.h"
#include "orvel/Button.h"
#include "orvel/Gap.h"
#include "orvel/GridView.h"
#include "orvel/GroupView.h"
#include "orvel/Label.h"
#include "orvel/ListView.h"
#include "orvel/Menus/ContextMenu.h"
#include "orvel/Menus/MenuButton.h"
#include "orvel/ScriptValList.h"
#include "orvel/Skin.h"
#include "orvel/ThumbView.h"
#include "orvel/Tool.h"
#include "orvel/VirtualSlider.h"
#include "project/document/PlxProject.h"
#include "settings/base/StereoModes.h"
#include "views/ReviewToolServices.h"
#include "views/cut/CutView.h"
#include "views/layout/PlayerLayout.h"
#include "views/player/View_Player.h"
#include "views/lut/LutEntry.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace orvel {

namespace {

constexpr int32_t kMetaDataWidth = 1000, kMetaDataHeight = 600;
// The render request that gives the picture (2) and the frame's metadata (8).
constexpr int32_t kMetaDataRender = 10;
// The project hook's tags: the project that was active and the one that becomes active.
constexpr uint32_t kProjectBefore = 0x60020000, kProjectAfter = 0x60020001;

// Text alignments: high nibble 0 left, 1 centre, 2 right; low 2 vertically centred.
constexpr int32_t kAlignLeft = 0x02, kAlignCentre = 0x12, kAlignRight = 0x22;

// The sliders of the parameter grid that write a loader parameter, in `params` order.
struct ParamSliderDef {
    const char* param;
    double minimum, maximum, step, fineStep, initial;
    bool integer;
    bool centred; // the aspect sliders' text is centred, the others' left-aligned
};
constexpr double kUnbounded = 2147483647.0;
const ParamSliderDef kParamSliders[7] = {
    {"aspectx", 0.0, 10.0, 0.001, 0.0001, 1.0, false, true},
    {"aspecty", 0.0, 10.0, 0.001, 0.0001, 1.0, false, true},
    {"speed", 0.0, kUnbounded, 0.1, 0.001, 0.0, false, false},
    {"blacklevel", 0.0, 1023.0, 1.0, 1.0, 95.0, true, false},
    {"whitelevel", 0.0, 1023.0, 1.0, 1.0, 685.0, true, false},
    {"stockgamma", 0.0, 10.0, 0.001, 0.0001, 0.6, false, false},
    {"convgamma", 0.0, 10.0, 0.001, 0.0001, 1.0, false, false},
};
enum ParamIndex : int32_t { kAspectX = 0, kAspectY, kSpeed, kBlack, kWhite, kStockGamma, kConvGamma };

enum RefButton : int32_t { kRefUp = 0, kRefDown, kRefAdd, kRefDelete };

SkinPicture s_MetaDataUpImage("Dialogs.MetaData.ArrowUpImage", 0.5, 0.5);
SkinPicture s_MetaDataDownImage("Dialogs.MetaData.ArrowDownImage", 0.5, 0.5);
SkinPicture s_MetaDataAddImage("Dialogs.MetaData.AddImage", 0.5, 0.5);
SkinPicture s_MetaDataDelImage("Dialogs.MetaData.DelImage", 0.5, 0.5);

const float kSourceFound[4] = {1, 1, 1, 1};
const float kSourceMissing[4] = {1, 0, 0, 1};

PlxProject* ActiveProject() {
    return ThePlx ? ThePlx->activeProject : nullptr;
}

bool ActiveProjectEditable() {
    PlxProject* project = ActiveProject();
    return project && project->AllowChanges(false);
}

CutView* ShownCutView() {
    return ThePlx ? dynamic_cast<CutView*>(ThePlx->cutView) : nullptr;
}

void QueueCutCompScans() {
    if (CutView* cut = ShownCutView()) cut->QueueCompScans();
}

// The full path of a sequence's first file; empty for none.
std::string FirstFile(FileSequence* sequence) {
    char* path = sequence && sequence->GetCount() > 0 ? sequence->GetFullPath(0) : nullptr;
    std::string text = path ? path : "";
    std::free(path);
    return text;
}

Label* NewRowLabel(const char* title) {
    return NewLabel(ViewTag::Title, title, LabelTag::Alignment, kAlignRight, ViewTag::Weight, 0.0, 0);
}

// The (tag, value) hooks of the dialog's widgets: each carries what tells its family apart.
intptr_t ParamSliderHook(void* target, Object*, uint32_t, int32_t, void* data, TagList* tags) {
    if (tags && tags->Has(SliderTag::Value))
        static_cast<MetaDataDlg*>(target)->OnParamSlider(static_cast<const char*>(data),
                                                         tags->GetDouble(SliderTag::Value, 0.0));
    return 0;
}

intptr_t SpeedFormatHook(void* target, Object*, uint32_t, int32_t, void*, TagList* tags) {
    if (!tags) return 0;
    auto* text = static_cast<StrBuf*>(tags->GetPtr(SliderTag::FormatText, nullptr));
    if (text) static_cast<MetaDataDlg*>(target)->FormatSpeed(tags->GetDouble(SliderTag::Value, 0.0), text);
    return 0;
}

enum ChoiceKind : int32_t { kColorspaceChoice = 0, kStereoChoice, kLutChoice };

intptr_t ChoiceHook(void* target, Object*, uint32_t, int32_t kind, void*, TagList* tags) {
    if (!tags || !tags->Has(MenuButtonTag::Selection)) return 0;
    auto* dialog = static_cast<MetaDataDlg*>(target);
    const int32_t index = tags->GetInt(MenuButtonTag::Selection, 0);
    switch (kind) {
    case kColorspaceChoice:
        dialog->OnColorspace(index);
        break;
    case kStereoChoice:
        dialog->OnStereoMode(index);
        break;
    default:
        dialog->OnLut(index);
        break;
    }
    return 0;
}

intptr_t RangeChoiceHook(void* target, Object*, uint32_t, int32_t, void* data, TagList* tags) {
    if (tags && tags->Has(MenuButtonTag::Selection))
        static_cast<MetaDataDlg*>(target)->OnRangeChoice(static_cast<LoaderRef*>(data),
                                                         tags->GetInt(MenuButtonTag::Selection, 0));
    return 0;
}

intptr_t RefButtonHook(void* target, Object*, uint32_t, int32_t id, void*, TagList*) {
    auto* dialog = static_cast<MetaDataDlg*>(target);
    ObjRef keep(dialog);
    switch (id) {
    case kRefUp:
        dialog->OnRefUp();
        break;
    case kRefDown:
        dialog->OnRefDown();
        break;
    case kRefAdd:
        dialog->OnRefAdd();
        break;
    default:
        dialog->OnRefDelete();
        break;
    }
    return 0;
}

intptr_t OkCancelHook(void* target, Object*, uint32_t, int32_t ok, void*, TagList*) {
    static_cast<MetaDataDlg*>(target)->OnOkCancel(ok);
    return 0;
}

intptr_t MetadataEditedHook(void* target, Object*, uint32_t, int32_t, void*, TagList*) {
    static_cast<MetaDataDlg*>(target)->OnMetadataEdited();
    return 0;
}

intptr_t ThumbFrameHook(void* target, Object*, uint32_t, int32_t, void*, TagList*) {
    static_cast<MetaDataDlg*>(target)->OnThumbFrame();
    return 0;
}

intptr_t ListMenuHook(void* target, Object*, uint32_t, int32_t list, void*, TagList*) {
    static_cast<MetaDataDlg*>(target)->OnListMenu(list);
    return 0;
}

enum MenuCommand : int32_t { kOpenMedia = 0, kRescanMedia, kEditComp };

intptr_t ListCommandHook(void* target, Object*, uint32_t, int32_t command, void* data, TagList*) {
    auto* dialog = static_cast<MetaDataDlg*>(target);
    ObjRef keep(dialog);
    const auto row = int32_t(reinterpret_cast<intptr_t>(data));
    switch (command) {
    case kOpenMedia:
        dialog->OnOpenMedia(row);
        break;
    case kRescanMedia:
        dialog->OnRescanMedia(row);
        break;
    default:
        dialog->OnEditComp();
        break;
    }
    return 0;
}

intptr_t LockChangedHook(void* target, Object*, uint32_t, int32_t, void*, TagList*) {
    static_cast<MetaDataDlg*>(target)->OnLockChanged();
    return 0;
}

intptr_t ProjectChangedHook(void* target, Object*, uint32_t, int32_t, void*, TagList* tags) {
    if (!tags) return 0;
    static_cast<MetaDataDlg*>(target)->OnProjectChanged(
        static_cast<PlxProject*>(tags->GetPtr(kProjectBefore, nullptr)),
        static_cast<PlxProject*>(tags->GetPtr(kProjectAfter, nullptr)));
    return 0;
}

} // namespace

MetaDataDlg::MetaDataDlg(TagList* creation) : Dialog(creation) {
    // 1. The frame.
    SetTitle("Metadata");
    resizable = true;
    removeOnClose = true;

    // 2. The choice lists.
    stereoNames.push_back("None");
    for (const auto& mode : StereoModeTable)
        stereoNames.push_back(mode && mode->displayText.Text() ? mode->displayText.Text() : "");
    lutNames.push_back("None");
    if (PlxProject* project = ActiveProject())
        for (LutEntry* lut : project->Luts)
            lutNames.push_back(lut && lut->Name() ? lut->Name() : "");

    // 3. The views. The left column: thumbnail and parameter grid.
    const Hook thumbHook{this, &ThumbFrameHook, 0, nullptr};
    thumb = NewThumbView(ViewTag::FixedWidth, 192, ViewTag::FixedHeight, 144, ThumbViewTag::FrameHook,
                         &thumbHook, 0);
    grid = NewObject<GridView>(GridTag::Columns, 2, GridTag::Rows, 12, GridTag::RowSpacing, 10,
                               ViewTag::Weight, 0.0, 0);

    auto joined = [](View* first, View* second) {
        View* row = NewHGroup(0);
        row->AddChild(first);
        row->AddChild(
            NewLabel(ViewTag::Title, "x", LabelTag::Alignment, kAlignCentre, ViewTag::Weight, 0.0, 0));
        row->AddChild(second);
        return row;
    };
    for (int i = 0; i < 2; ++i)
        resolution[i] = NewVirtualSlider(SliderTag::IntegerMode, 1, SliderTag::Value, 0.0, SliderTag::Minimum,
                                         0.0, SliderTag::Maximum, 0.0, SliderTag::Alignment, kAlignCentre,
                                         ViewTag::MinHeight, 22, 0);
    for (int i = 0; i < 7; ++i) {
        const ParamSliderDef& slider = kParamSliders[i];
        const Hook changed{this, &ParamSliderHook, i, const_cast<char*>(slider.param)};
        params[i] =
            NewVirtualSlider(SliderTag::IntegerMode, slider.integer ? 1 : 0, SliderTag::Minimum,
                             slider.minimum, SliderTag::Maximum, slider.maximum, SliderTag::Step, slider.step,
                             SliderTag::FineStep, slider.fineStep, SliderTag::Value, slider.initial,
                             SliderTag::Alignment, slider.centred ? kAlignCentre : kAlignLeft,
                             SliderTag::ChangeHook, &changed, ViewTag::MinHeight, 22, 0);
    }
    const Hook speedText{this, &SpeedFormatHook, 0, nullptr};
    params[kSpeed]->formatHook = speedText; // taken only from a creation list

    auto choice = [this](ChoiceKind kind, const std::vector<std::string>* items) {
        const Hook chosen{this, &ChoiceHook, kind, nullptr};
        TagList tags;
        if (items)
            for (const std::string& item : *items)
                tags.AddPtr(MenuButtonTag::ItemTitle, const_cast<char*>(item.c_str()));
        else {
            tags.AddPtr(MenuButtonTag::ItemTitle, const_cast<char*>("Lin"));
            tags.AddPtr(MenuButtonTag::ItemTitle, const_cast<char*>("Log"));
        }
        tags.SetInt(MenuButtonTag::Selection, 0, true);
        tags.AddPtr(MenuButtonTag::Hook, const_cast<Hook*>(&chosen));
        tags.SetInt(ViewTag::MinHeight, 22, true);
        tags.SetInt(ViewTag::BorderStyle, 1, true);
        return CreateFromList<MenuButton>(&tags);
    };
    colorspaceChoice = choice(kColorspaceChoice, nullptr);
    stereoChoice = choice(kStereoChoice, &stereoNames);
    lutChoice = choice(kLutChoice, &lutNames);

    const char* const conversionTitles[4] = {"Black Level:", "White Level:", "Stock Gamma:", "Conv Gamma:"};
    for (int i = 0; i < 4; ++i)
        conversionLabels[i] = NewRowLabel(conversionTitles[i]);
    grid->AddChild(NewRowLabel("Resolution:"));
    grid->AddChild(joined(resolution[0], resolution[1]));
    grid->AddChild(NewRowLabel("Aspect:"));
    grid->AddChild(joined(params[kAspectX], params[kAspectY]));
    grid->AddChild(NewRowLabel("Speed:"));
    grid->AddChild(params[kSpeed]);
    grid->AddChild(NewRowLabel("Colorspace:"));
    grid->AddChild(colorspaceChoice);
    for (int i = 0; i < 4; ++i) {
        grid->AddChild(conversionLabels[i]);
        grid->AddChild(params[kBlack + i]);
    }
    grid->AddChild(NewRowLabel("Stereo Mode:"));
    grid->AddChild(stereoChoice);
    grid->AddChild(NewRowLabel("LUT:"));
    grid->AddChild(lutChoice);

    View* left = NewVGroup(ViewTag::Weight, 0.0, 0);
    left->AddChild(thumb);
    left->AddChild(NewObject<VGap>(ViewTag::FixedHeight, 20, ViewTag::Weight, 1.0, 0));
    left->AddChild(grid);
    left->AddChild(NewGap(ViewTag::Weight, 1.0, 0));

    // The right column: metadata table, Sources, comp references, the multiselection message.
    const Hook edited{this, &MetadataEditedHook, 0, nullptr};
    tableEditor = NewScriptValList(ViewTag::Weight, 2.0, ScriptValListTag::ChangeHook, &edited, 0);

    auto heading = [](const char* title) {
        return NewLabel(ViewTag::Title, title, LabelTag::Alignment, kAlignLeft, ViewTag::MinHeight, 22,
                        ViewTag::Weight, 0.0, 0);
    };
    const Hook sourcesMenu{this, &ListMenuHook, 0, nullptr};
    ListColumn* nameColumn =
        NewListColumn(ViewTag::Title, "Name", ViewTag::Weight, 1.0, ViewTag::RightClickHook, &sourcesMenu, 0);
    sourcesList = NewListView(ViewTag::Child, nameColumn, 0);
    sourcesGroup = NewVGroup(ViewTag::Weight, 1.0, 0);
    sourcesGroup->AddChild(NewObject<VGap>(ViewTag::FixedHeight, 20, 0));
    sourcesGroup->AddChild(heading("Sources"));
    sourcesGroup->AddChild(sourcesList);

    auto refButton = [this](SkinPicture& picture, RefButton id) {
        picture.Resolve();
        const Hook pressed{this, &RefButtonHook, id, nullptr};
        return NewButton(ButtonTag::ColdPicture, picture.picture, ViewTag::MinWidth, 24, ViewTag::MinHeight,
                         24, ButtonTag::Hook, &pressed, 0);
    };
    View* refButtons = NewHGroup(ViewTag::Weight, 0.0, GroupTag::Spacing, 1, 0);
    refButtons->AddChild(refButton(s_MetaDataUpImage, kRefUp));
    refButtons->AddChild(refButton(s_MetaDataDownImage, kRefDown));
    refButtons->AddChild(refButton(s_MetaDataAddImage, kRefAdd));
    refButtons->AddChild(refButton(s_MetaDataDelImage, kRefDelete));
    View* compHeader = NewHGroup(ViewTag::Weight, 0.0, 0);
    // The title takes the room the buttons leave: a row of weights that are all 0 has nothing to
    // share the width out by.
    compHeader->AddChild(NewLabel(ViewTag::Title, "Comp rendering order", LabelTag::Alignment, kAlignLeft,
                                  ViewTag::MinHeight, 22, 0));
    compHeader->AddChild(refButtons);

    const Hook compMenu{this, &ListMenuHook, 1, nullptr};
    ListColumn* compColumns[4] = {
        NewListColumn(ViewTag::Title, "Comp", ViewTag::Weight, 5.0, ViewTag::RightClickHook, &compMenu, 0),
        NewListColumn(ViewTag::Title, "Saver", ViewTag::Weight, 1.0, ViewTag::MinWidth, 120,
                      ViewTag::RightClickHook, &compMenu, 0),
        NewListColumn(ViewTag::Title, "Render Range", ListTag::Kind, int32_t(ListKindView), ViewTag::Weight,
                      0.0, ViewTag::MinWidth, 120, ViewTag::RightClickHook, &compMenu, 0),
        NewListColumn(ViewTag::Title, "Output Path", ViewTag::Weight, 5.0, ViewTag::RightClickHook, &compMenu,
                      0),
    };
    compList = NewListView(ViewTag::Child, compColumns[0], ViewTag::Child, compColumns[1], ViewTag::Child,
                           compColumns[2], ViewTag::Child, compColumns[3], 0);
    compGroup = NewVGroup(ViewTag::Weight, 1.5, GroupTag::Spacing, 1, 0);
    compGroup->AddChild(NewObject<VGap>(ViewTag::FixedHeight, 20, 0));
    compGroup->AddChild(compHeader);
    compGroup->AddChild(compList);

    messageGroup = NewVGroup(ViewTag::Weight, 1.0, 0);
    messageGroup->AddChild(NewObject<VGap>(ViewTag::FixedHeight, 20, 0));
    messageGroup->AddChild(NewLabel(ViewTag::Title, "Sources not available with multiselection",
                                    LabelTag::Alignment, kAlignCentre, ViewTag::MinHeight, 22,
                                    ViewTag::BorderStyle, 1, 0));

    View* right = NewVGroup(ViewTag::Weight, 10.0, 0);
    right->AddChild(heading("Metadata"));
    right->AddChild(tableEditor);
    right->AddChild(sourcesGroup);
    right->AddChild(compGroup);
    right->AddChild(messageGroup);

    View* main = NewHGroup(ViewTag::Weight, 10.0, 0);
    main->AddChild(left);
    main->AddChild(NewObject<HGap>(ViewTag::FixedWidth, 20, ViewTag::Weight, 1.0, 0));
    main->AddChild(right);

    const Hook ok{this, &OkCancelHook, 1, nullptr};
    const Hook cancel{this, &OkCancelHook, 0, nullptr};
    View* buttons = NewHGroup(ViewTag::FixedHeight, 22, GroupTag::Spacing, 10, 0);
    buttons->AddChild(NewGap(ViewTag::Weight, 1.0, 0));
    okButton = NewButton(ViewTag::Title, "OK", ViewTag::FixedWidth, 100, ButtonTag::Hook, &ok, 0);
    buttons->AddChild(okButton);
    buttons->AddChild(
        NewButton(ViewTag::Title, "Cancel", ViewTag::FixedWidth, 100, ButtonTag::Hook, &cancel, 0));

    View* root = NewVGroup(0);
    root->AddChild(main);
    root->AddChild(NewObject<VGap>(ViewTag::FixedHeight, 20, ViewTag::Weight, 1.0, 0));
    root->AddChild(buttons);
    content = root;
    AddChild(root);

    // 4. Centred in the main tool window.
    PlaceCentred(kMetaDataWidth, kMetaDataHeight);

    // 5. Nothing taken yet.
    metadata.Reset();
    metadataSerial = 0;
    resolutionFetched = hasReferences = metadataEdited = false;
}

MetaDataDlg::~MetaDataDlg() {
    if (thumb) thumb->item = nullptr;
    for (Thumb_Render* render : renders)
        render->DecRef();
    renders.clear();
    ReleaseTargets();
    metadata.Reset();
}

void MetaDataDlg::ReleaseTargets() {
    for (RenderNode* target : targets)
        if (target) target->DecRef();
    targets.clear();
}

void MetaDataDlg::SetTarget(const std::vector<RenderNode*>& newTargets) {
    // 1. The targets, held: the dialog is not modal and a version may go meanwhile.
    for (RenderNode* target : newTargets)
        if (target) target->IncRef();
    ReleaseTargets();
    targets = newTargets;
    for (Thumb_Render* render : renders)
        render->DecRef();
    renders.clear();
    if (thumb) thumb->SetTags(ThumbViewTag::Item, static_cast<void*>(nullptr), 0);

    // 2. A render item for each target whose media resolves.
    PlxProject* project = ActiveProject();
    for (RenderNode* target : targets) {
        BaseNode* source = target && target->node ? GetSourceNode(target->node) : nullptr;
        BaseGraph* graph = source ? source->refGraph : nullptr;
        _Loader* media = graph ? GetGraphLoader(graph) : nullptr;
        GraphLibB* library = media && media->node ? GetNodeLibB(media->node) : nullptr;
        RenderLib* engine =
            project && project->RenderEngine ? project->RenderEngine : GetLibRenderLib(library);
        if (!media || !library || !engine) continue;
        auto* render = new Thumb_Render(engine, project); // the creator's reference is the dialog's
        render->SetNode(project, library, graph, media->node);
        render->RequestRender();
        GraphLibB* range = library;
        if (media->node->refGraph && media->node->refGraph->lib && media->node->refGraph->lib->owner)
            range = media->node->refGraph->lib->owner;
        render->defaultStart = range->GetStart();
        render->defaultEnd = range->GetEnd();
        renders.push_back(render);
    }

    // 3. The first render shown and asked for its picture.
    if (!renders.empty()) {
        Thumb_Render* first = renders.front();
        first->RequestRender();
        thumb->SetTags(ThumbViewTag::Item, static_cast<void*>(static_cast<ThumbViewItem*>(first)), 0);
        first->Render(static_cast<brelView*>(nullptr), nullptr, kMetaDataRender);
    }
    ForgetMetadata();

    // 4. The fields from the first render's loader.
    _Loader* first = renders.empty() ? nullptr : GetObjectLoader(renders.front());
    if (first) {
        filling = true;
        if (ParamValue* bypass = first->FindParam("bypass")) {
            const bool lin = bypass->GetNumber() > 0.5f;
            colorspaceChoice->SetTags(MenuButtonTag::Selection, lin ? 0 : 1, 0);
            SetConversionEnabled(!lin);
        } else {
            SetConversionEnabled(true);
        }
        for (int i = 0; i < 7; ++i)
            if (ParamValue* value = first->FindParam(kParamSliders[i].param))
                params[i]->SetTags(SliderTag::Value, double(value->GetNumber()), 0);
        if (ParamValue* lut = first->FindParam("lutFilename")) {
            const char* text = lut->GetString();
            int32_t chosen = 0;
            if (PlxProject* active = ActiveProject())
                for (size_t i = 0; text && i < active->Luts.size(); ++i)
                    if (active->Luts[i] && active->Luts[i]->path == text) chosen = int32_t(i) + 1;
            lutChoice->SetTags(MenuButtonTag::Selection, chosen, 0);
        }
        if (ParamValue* stereo = first->FindParam("stereoMode")) {
            const char* text = stereo->GetString();
            int32_t chosen = 0;
            for (size_t i = 0; text && i < StereoModeTable.size(); ++i)
                if (StereoModeTable[i] && StereoModeTable[i]->pairText.Text() &&
                    std::string(StereoModeTable[i]->pairText.Text()) == text)
                    chosen = int32_t(i) + 1;
            stereoChoice->SetTags(MenuButtonTag::Selection, chosen, 0);
        }
        filling = false;
    }

    // 5. The lists.
    UpdateLists();
}

void MetaDataDlg::ForgetMetadata() {
    metadata.Reset();
    resolutionFetched = false;
    metadataSerial = 0;
}

void MetaDataDlg::SetConversionEnabled(bool enabled) {
    for (int i = 0; i < 4; ++i) {
        params[kBlack + i]->SetTags(ViewTag::Disabled, enabled ? 0 : 1, 0);
        conversionLabels[i]->SetTags(ViewTag::Disabled, enabled ? 0 : 1, 0);
    }
}

void MetaDataDlg::RenewRenders() {
    for (Thumb_Render* render : renders) {
        render->ReleaseRender(false);
        render->RequestRender();
    }
}

void MetaDataDlg::MarkChanged(bool viewers) {
    PlxProject* project = ActiveProject();
    if (!project) return;
    project->SetNeedsSaving(true);
    if (viewers && ThePlx && App_Plx::IsShown(ThePlx->playerView) && project->Layouts)
        project->Layouts->InvalidateViewers();
}

void MetaDataDlg::OnParamSlider(const char* param, double value) {
    if (!param || renders.empty()) return;
    const auto narrowed = float(value);
    for (Thumb_Render* render : renders) {
        _Loader* media = GetObjectLoader(render);
        if (!media) continue;
        if (ParamValue* stored = media->FindParam(param)) stored->SetFloat(narrowed);
        media->UpdateLength();
        render->ReleaseRender(false);
        render->RequestRender();
    }
    MarkChanged(true);
}

void MetaDataDlg::OnColorspace(int32_t index) {
    if (filling || renders.empty() || !ActiveProjectEditable()) return;
    const bool lin = index == 0;
    SetConversionEnabled(!lin);
    for (Thumb_Render* render : renders)
        if (_Loader* media = GetObjectLoader(render))
            if (ParamValue* bypass = media->FindParam("bypass")) bypass->SetFloat(lin ? 1.0f : 0.0f);
    RenewRenders();
    MarkChanged(true);
}

void MetaDataDlg::OnStereoMode(int32_t index) {
    if (filling || renders.empty() || !ActiveProjectEditable()) return;
    std::string value;
    if (index > 0 && size_t(index) <= StereoModeTable.size() && StereoModeTable[size_t(index) - 1] &&
        StereoModeTable[size_t(index) - 1]->pairText.Text())
        value = StereoModeTable[size_t(index) - 1]->pairText.Text();
    for (Thumb_Render* render : renders)
        if (_Loader* media = GetObjectLoader(render))
            if (ParamValue* mode = media->FindParam("stereoMode")) mode->SetString(value.c_str());
    RenewRenders();
    MarkChanged(true);
    UpdateLists();
}

void MetaDataDlg::OnLut(int32_t index) {
    if (filling || renders.empty() || !ActiveProjectEditable()) return;
    std::string value;
    if (index > 0) {
        LutEntry* lut = ActiveProject()->GetLut(index - 1);
        if (!lut) return;
        value = lut->path;
    }
    for (Thumb_Render* render : renders)
        if (_Loader* media = GetObjectLoader(render))
            if (ParamValue* file = media->FindParam("lutFilename")) file->SetString(value.c_str());
    MarkChanged(false);
}

void MetaDataDlg::FormatSpeed(double value, StrBuf* text) {
    PlxProject* project = ActiveProject();
    if (!project || !text) return;
    if (value == 0.0)
        text->Format("Project (%.3f fps)", project->FPS());
    else
        text->Append(" fps");
}

void MetaDataDlg::Notify(uint32_t counter) {
    // 1. The children first.
    Dialog::Notify(counter);
    // 2. The resolution and the record, once the first render's picture is ready.
    if (!renders.empty() && !resolutionFetched) {
        Thumb_Render* first = renders.front();
        if (first->Render(static_cast<brelView*>(nullptr), nullptr, kMetaDataRender) == 0) {
            MetaData* taken = nullptr;
            first->GetMetaData(&taken);
            metadata.Reset(taken);
            if (taken) taken->DecRef(); // the reference GetMetaData gave is now the holder's
            const double size[2] = {double(first->mediaWidth), double(first->mediaHeight)};
            for (int i = 0; i < 2; ++i)
                resolution[i]->SetTags(SliderTag::Minimum, size[i], SliderTag::Maximum, size[i],
                                       SliderTag::Value, size[i], 0);
            resolutionFetched = true;
        }
    }
    // 3. The tables whenever the record's serial moved.
    if (auto* record = static_cast<MetaData*>(metadata.Get())) {
        record->ObtainLock();
        const int32_t serial = record->GetSerial();
        if (serial != metadataSerial) {
            metadataSerial = serial;
            ScriptVal* data = record->GetData(nullptr);
            ScriptVal* schema = record->GetSchema(nullptr);
            tableEditor->SetTags(ScriptValListTag::Value, data, ScriptValListTag::Schema, schema, 0);
        }
        record->ReleaseLock();
    }
}

void MetaDataDlg::OnMetadataEdited() {
    metadataEdited = true;
}

void MetaDataDlg::OnOkCancel(int32_t ok) {
    ObjRef keep(this);
    auto* record = static_cast<MetaData*>(metadata.Get());
    if (ok == 1 && metadataEdited && record) {
        ScriptVal* edited = nullptr;
        tableEditor->GetAttr(ScriptValListTag::Value, &edited);
        if (edited) {
            // The metadata thread may be filling the record: assign under its lock, as reads do.
            record->ObtainLock();
            record->data = *edited;
            record->ReleaseLock();
        }
        record->IncRef(); // Store takes over a reference
        record->Store();
    }
    Close();
}

void MetaDataDlg::OnThumbFrame() {
    ForgetMetadata();
    UpdateLists();
}

void MetaDataDlg::Open() {
    Dialog::Open();
    if (PlxProject* project = ActiveProject()) {
        project->AddLockListener(Hook{this, &LockChangedHook, 0, nullptr});
        lockProject = project;
        OnLockChanged();
    }
    if (ThePlx) ThePlx->RegisterView(Hook{this, &ProjectChangedHook, 0, nullptr});
}

void MetaDataDlg::OnLockChanged() {
    PlxProject* project = ActiveProject();
    const bool editable = project && project->AllowChanges(false);
    grid->SetTags(ViewTag::Disabled, editable ? 0 : 1, 0);
    okButton->SetTags(ViewTag::Disabled, editable ? 0 : 1, 0);
    tableEditor->SetTags(ScriptValListTag::Editable, editable ? 1 : 0, ScriptValListTag::ReadOnlyNotice,
                         editable ? 0 : 1, 0);
}

void MetaDataDlg::OnProjectChanged(PlxProject* previous, PlxProject* next) {
    if (previous) previous->RemoveLockListener(this);
    if (lockProject && lockProject != previous) lockProject->RemoveLockListener(this);
    lockProject = nullptr;
    if (next) {
        next->AddLockListener(Hook{this, &LockChangedHook, 0, nullptr});
        lockProject = next;
    }
    OnLockChanged();
    if (open) Close();
}

void MetaDataDlg::Close() {
    if (!open) {
        Dialog::Close();
        return;
    }
    ObjRef keep(this); // leaving the window may release the last reference
    // 1. The renders go.
    thumb->SetTags(ThumbViewTag::Item, static_cast<void*>(nullptr), 0);
    for (Thumb_Render* render : renders)
        render->DecRef();
    renders.clear();
    loader = nullptr;
    // 2. The cut view's cards of the targets that are still placed in its track. A target taken
    // out of the graph meanwhile is only found among the track's live versions by pointer.
    CutView* cut = ShownCutView();
    auto* track = cut ? static_cast<_TrackM*>(cut->LoadedTrack()) : nullptr;
    if (track) {
        const int32_t clips = TrackClipCount(track);
        for (RenderNode* target : targets)
            for (int32_t c = 0; c < clips; ++c) {
                _TrackV* stack = GetClipVersionTrack(TrackClipAt(track, c));
                int32_t position = 0;
                bool placed = false;
                while (_ClipV* version = VersionTrackNextVersion(stack, &position))
                    if (version == target) placed = true;
                if (!placed) continue;
                int32_t clip = -1, at = -1;
                if (LocateVersion(static_cast<_ClipV*>(target), &clip, &at)) cut->RefreshThumb(clip, at);
                break;
            }
    }
    // 3. The players render the changed media anew.
    PlxProject* project = ActiveProject();
    if (project && project->Layouts) project->Layouts->FreeRenders();
    ReleaseTargets();
    // 4. Out of the registries, then closed as a dialog.
    if (ThePlx) ThePlx->UnregisterView(this);
    if (lockProject) lockProject->RemoveLockListener(this);
    lockProject = nullptr;
    Dialog::Close();
}

// ---- Sources and comp references ----

_Loader* MetaDataDlg::FindMediaLoader() {
    PlxProject* project = ActiveProject();
    if (!project || renders.empty()) return nullptr;
    auto* media = dynamic_cast<Thumb_Render*>(project->FindOriginalItem(renders.front()));
    return media ? GetObjectLoader(media) : nullptr;
}

void MetaDataDlg::UpdateLists() {
    // 1. Empty lists.
    while (sourcesList->RemoveRow(0)) {
    }
    while (compList->RemoveRow(0)) {
    }
    hasReferences = false;
    loader = nullptr;
    if (renders.size() != 1) {
        // 2. Nothing to list for several versions (or none).
        sourcesGroup->SetShown(false);
        compGroup->SetShown(false);
        messageGroup->SetShown(renders.size() > 1);
    } else {
        // 3. The loader behind the single render.
        loader = FindMediaLoader();
        if (loader) {
            // 4. The comp references in rendering order.
            for (LoaderRef* ref : loader->refs) {
                if (!ref) continue;
                hasReferences = true;
                std::string saver;
                if (!ref->outputs.empty()) {
                    const int32_t count = int32_t(ref->outputs.size());
                    const int32_t selected = std::clamp(ref->output, 0, count - 1);
                    saver = FormatString("%s (%d/%d)", ref->outputs[size_t(selected)]->name.c_str(),
                                         selected + 1, count);
                }
                const std::string range = FormatString("%d..%d", ref->renderStart, ref->renderEnd);
                const Hook chosen{this, &RangeChoiceHook, 0, ref};
                MenuButton* rangeButton =
                    NewMenuButton(MenuButtonTag::ItemTitle, "[cut]", MenuButtonTag::ItemTitle, range.c_str(),
                                  MenuButtonTag::Selection, ref->useCompRange ? 1 : 0, 0);
                rangeButton->SetTags(MenuButtonTag::Hook, &chosen, 0);
                compList->AddRow(ListTag::TextCell, ref->name.c_str(), ListTag::TextCell, saver.c_str(),
                                 ListTag::ViewCell, rangeButton, ListTag::TextCell,
                                 FirstFile(ref->outputSequence.get()).c_str(), 0);
            }
            // 5. The files of the shown frame.
            const int32_t frame = renders.front()->currentFrame;
            const std::string file = loader->GetFrameFilename(frame);
            if (file.empty())
                sourcesList->AddRow(ListTag::TextCell, "???", 0);
            else
                sourcesList->AddRow(ListTag::TextCell, file.c_str(), ListTag::CellColdColor,
                                    PathExists(file.c_str()) ? kSourceFound : kSourceMissing, 0);
            const std::string pair = loader->GetStereoPairFilename(frame);
            if (!pair.empty())
                sourcesList->AddRow(ListTag::TextCell, pair.c_str(), ListTag::CellColdColor,
                                    PathExists(pair.c_str()) ? kSourceFound : kSourceMissing, 0);
        }
        // 6. The groups of a single version.
        sourcesGroup->SetShown(true);
        compGroup->SetShown(hasReferences);
        messageGroup->SetShown(false);
    }
    // 7. Laid out again in the window.
    if (window) window->FitView(this, false);
}

void MetaDataDlg::OnRangeChoice(LoaderRef* ref, int32_t item) {
    if (!ref || !loader || std::find(loader->refs.begin(), loader->refs.end(), ref) == loader->refs.end())
        return;
    const uint8_t own = item == 1 ? 1 : 0;
    if (ref->useCompRange == own) return;
    ref->useCompRange = own;
    MarkChanged(false);
    QueueCutCompScans();
}

int32_t MetaDataDlg::SelectedRef() const {
    return compList->currentRow;
}

void MetaDataDlg::RefsChanged(int32_t select) {
    UpdateLists();
    MarkChanged(false);
    QueueCutCompScans();
    if (select >= 0 && select < compList->rowCount) compList->SetTags(ListTag::CurrentRow, select, 0);
}

void MetaDataDlg::OnRefUp() {
    const int32_t row = SelectedRef();
    if (row <= 0 || !loader) return;
    RefsChanged(loader->MoveRefUp(row));
}

void MetaDataDlg::OnRefDown() {
    const int32_t row = SelectedRef();
    if (row <= 0 || !loader) return;
    RefsChanged(loader->MoveRefDown(row));
}

void MetaDataDlg::OnRefDelete() {
    const int32_t row = SelectedRef();
    if (row <= 0 || !loader) return;
    loader->RemoveRef(row);
    UpdateLists();
    MarkChanged(false);
    QueueCutCompScans();
    if (compList->rowCount > 0)
        compList->SetTags(ListTag::CurrentRow, std::min(row, compList->rowCount - 1), 0);
}

void MetaDataDlg::OnRefAdd() {
    PlxProject* project = ActiveProject();
    if (!project || !loader || !ThePlx) return;
    const char* chosen = ThePlx->AskFile(8, nullptr, nullptr);
    if (!chosen || !*chosen) return;
    const std::string name = chosen; // the requester's answer lives until its next use
    const std::string full = project->MakeFullPath(name.c_str(), false);
    const int32_t rows = compList->rowCount;
    loader->InsertRef(full.c_str(), name.c_str(), rows);
    RefsChanged(rows);
}

void MetaDataDlg::OnListMenu(int32_t list) {
    // The row is always the Sources list's: the comp list's menu acts on the same media.
    const int32_t row = sourcesList->currentRow;
    if (row < 0 || !window) return;
    const bool editable = ActiveProjectEditable();
    const Hook open{this, &ListCommandHook, kOpenMedia, reinterpret_cast<void*>(intptr_t(row))};
    const Hook rescan{this, &ListCommandHook, kRescanMedia, reinterpret_cast<void*>(intptr_t(row))};
    const Hook edit{this, &ListCommandHook, kEditComp, nullptr};
    ContextMenu* menu = NewContextMenu(0);
    menu->AddChild(NewMenuItem(ViewTag::Title, "Open Media...", MenuTag::Hook, &open, 0));
    menu->AddChild(NewMenuItem(ViewTag::Title, "Rescan Media", MenuTag::Hook, &rescan, ViewTag::Disabled,
                               editable ? 0 : 1, 0));
    if (list == 1) menu->AddChild(NewMenuItem(ViewTag::Title, "Edit Comp", MenuTag::Hook, &edit, 0));
    window->AddViewAtMouse(menu);
}

void MetaDataDlg::OnOpenMedia(int32_t row) {
    _Loader* media = FindMediaLoader();
    if (!media) return;
    std::string file;
    if (!media->refs.empty()) {
        const int32_t last = int32_t(media->refs.size()) - 1;
        LoaderRef* ref = media->refs[size_t(std::clamp(row, 0, last))];
        file = ref ? FirstFile(ref->outputSequence.get()) : "";
    } else if (row == 0) {
        file = media->GetFrameFilename(renders.front()->currentFrame);
    } else if (row == 1) {
        file = media->GetStereoPairFilename(renders.front()->currentFrame);
    }
    if (!file.empty()) RevealInExplorer(file.c_str());
}

void MetaDataDlg::OnRescanMedia(int32_t row) {
    if (renders.empty()) return;
    Thumb_Render* first = renders.front();
    PlxProject* project = first->ownerProject ? first->ownerProject : ActiveProject();
    _Loader* media = FindMediaLoader();
    // A path dropped as a temporary item whose loader's files this loader takes; the item goes.
    auto takeFrom = [&](const std::string& path) {
        if (!project || path.empty()) return;
        std::vector<Thumb_Item*> items;
        if (!project->DropSequence(path.c_str(), items) || items.empty()) return;
        Thumb_Item* temporary = items.front();
        _Loader* taken = GetObjectLoader(temporary);
        if (!taken) return;
        media->TakeMedia(taken);
        if (media->node)
            if (GraphLibB* library = GetNodeLibB(media->node)) first->defaultEnd = library->GetEnd();
        project->DeleteItem(temporary);
        project->SetNeedsSaving(true);
    };
    if (media) {
        // 2. A plain sequence: its folder scanned again.
        if (!media->videoStream && media->refs.empty()) {
            if (media->sequence) takeFrom(FirstFile(media->sequence));
            ForgetMetadata();
            UpdateLists();
        }
        // 3. A comp: the outputs of the reference at the row.
        if (!media->refs.empty()) {
            const int32_t last = int32_t(media->refs.size()) - 1;
            LoaderRef* ref = media->refs[size_t(std::clamp(row, 0, last))];
            LoaderRef* head = media->refs.front();
            if (ref && ((head && head->outputSequence) || media->sequence)) takeFrom(ref->file);
            ForgetMetadata();
            UpdateLists();
            MarkChanged(false);
            QueueCutCompScans();
        }
    }
    // 4. In every case a new render.
    first->ReleaseRender(false);
    first->RequestRender();
}

void MetaDataDlg::OnEditComp() {
    if (!renders.empty()) ReviewTools().EditComp(renders.front());
}

} // namespace orvel
