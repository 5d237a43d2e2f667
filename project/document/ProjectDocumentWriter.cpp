// The project file's document: gathered from the live project and written element by element
// through the XML layer, in memory.
#include "project/document/PlxProject.h"

#include "RenderDevices/LowLevel2/PathStrings.h"
#include "app/ProgramMain.h"
#include "media/items/ThumbItem.h"
#include "orvel/dialogs/XmlAccess.h"
#include "platform/Log.h"
#include "platform/StringUtil.h"
#include "project/GraphServices.h"
#include "project/document/ItemScript.h"
#include "views/layout/PlayerLayout.h"
#include "project/document/ProjectDocument.h"
#include "render/QueueControls.h"
#include "render/TrackPlaylist.h"
#include "settings/ProxyGroup.h"
#include "views/guides/ProjectGuide.h"
#include "views/lut/LutEntry.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unordered_set>

// Builds the text of a saved project in two passes. WriteDocument first walks subs, tracks, clips
// and versions into flat lists that refer to each other by index, then writes the elements from
// those lists, so the media items can come ahead of the clips that show them. WriteMediaXml writes
// one media item and DocumentWriteVersion one version of a clip, and both take names from
// DocumentItemName so that the two places agree. An element's attributes are written before its
// children. HistoryCount is raised during the writing and put back if the text can't be finished.
const ProjectCropCorner ProjectCropTable[16] = {
    {"L_TLX", "cropL_TLX", 0.0}, {"L_TLY", "cropL_TLY", 0.0}, {"L_TRX", "cropL_TRX", 0.0},
    {"L_TRY", "cropL_TRY", 0.0}, {"L_BLX", "cropL_BLX", 0.0}, {"L_BLY", "cropL_BLY", 0.0},
    {"L_BRX", "cropL_BRX", 0.0}, {"L_BRY", "cropL_BRY", 0.0}, {"R_TLX", "cropR_TLX", 0.0},
    {"R_TLY", "cropR_TLY", 0.0}, {"R_TRX", "cropR_TRX", 0.0}, {"R_TRY", "cropR_TRY", 0.0},
    {"R_BLX", "cropR_BLX", 0.0}, {"R_BLY", "cropR_BLY", 0.0}, {"R_BRX", "cropR_BRX", 0.0},
    {"R_BRY", "cropR_BRY", 0.0},
};

namespace {

// Null stands for the real clock. ProjectSaveClock reads this pointer at each call, so a
// replacement takes effect from the next call on.
DateTime (*g_DocumentClock)() = nullptr;

// The texts of a version's status pair are written unless absent, "None" or "(null)".
bool DocumentShowsStatus(const std::optional<std::string>& text) {
    // The comparison is exact, so "none" and the empty string both count as texts to write; only
    // the two spellings here are held back.
    return text && *text != "None" && *text != "(null)";
}

// A previous value is written when present and the current one is absent or differs.
bool DocumentShowsPrevious(const std::optional<std::string>& previous,
                           const std::optional<std::string>& current) {
    // "None" isn't filtered here as it is for the current text. With a previous "Approved" and a
    // current "None", the current attribute is left out but the previous one is written.
    return previous && (!current || *current != *previous);
}

// A path for the loader's string literals: backslashes doubled.
void DocumentWriteEscaped(XmlWriter& writer, const char* element, const std::string& path) {
    // The escaped copy is a heap buffer owned here, so it has to be freed after the write. A null
    // result still gives the element, with empty text. The path goes through "%s" because a
    // percent sign in it would otherwise be read as a format.
    char* escaped = EscapeBackslashes(path.c_str());
    XmlWriteElementF(writer, element, "%s", escaped ? escaped : "");
    free(escaped);
}

// The name comes from the item's library, not from the item's own Name(). A null item, one that is
// no Thumb_Render, or one without a library gives "", so callers can hand the result on without a
// null check.
const char* DocumentItemName(Thumb_Item* item) {
    auto* rendered = dynamic_cast<Thumb_Render*>(item);
    const char* name = rendered && rendered->library ? Graph().LibraryName(rendered->library) : nullptr;
    return name ? name : "";
}

// What the gathering read of a clip's versions, kept for the writing so that neither the
// versions nor their items are looked up twice: for each clip its versions, with the item each
// shows (null when none), in one list for the whole document.
struct DocumentVersion {
    // Null when the graph gave no version for this index. The entry is kept all the same, so that
    // an entry's distance from the clip's firstVersion is the version's index.
    _ClipV* version;
    Thumb_Item* source;
};

// A clip with its stretch of the version list: firstVersion 5 and versionCount 3 mean entries 5, 6
// and 7. Positions are kept instead of pointers because the list still grows while gathering, and
// growth may move its entries.
struct DocumentClip {
    _ClipM* clip;
    size_t firstVersion;
    // Never negative: a negative count from the graph is stored as 0.
    int32_t versionCount;
};

// A track with its stretch of the document's clip list, laid out the same way as a clip's stretch
// of versions.
struct DocumentTrack {
    _TrackM* track;
    size_t firstClip, clipCount;
};

// The tracks stay in the order the graph gives them, which is also the order they are written in.
struct DocumentSub {
    Thumb_Item* item;
    std::vector<DocumentTrack> tracks;
};

// A version of a clip as its element: the index, the item's name (none for the first version) and
// what the version holds apart from its defaults.
void DocumentWriteVersion(XmlWriter& writer, _ClipV* version, const char* name, int32_t index) {
    // The record is read afresh at writing time; the gathering pass kept only the pointers. The
    // version must not be null, which the callers ensure by writing only versions that show an
    // item.
    VersionRecord record;
    Graph().ReadVersion(version, record);
    XmlStartElement(writer, "Version");
    XmlWriteAttributeF(writer, "Index", "%d", index);
    // Null leaves the attribute out altogether, whereas an empty name is written as an empty
    // attribute. The two are different in the file.
    if (name) XmlWriteAttribute(writer, "Name", name);
    if (record.identifier) XmlWriteAttribute(writer, "UUID", record.identifier->c_str());
    XmlWriteAttributeF(writer, "InPoint", "%d", int32_t(record.mediaIn));
    // The test is made on the cast value, the same one that is written, so a stored frame is
    // always above zero and a missing attribute means there is none.
    if (int32_t(record.userFrame) > 0)
        XmlWriteAttributeF(writer, "UserFrame", "%d", int32_t(record.userFrame));
    if (DocumentShowsStatus(record.status)) XmlWriteAttribute(writer, "Status", record.status->c_str());
    if (DocumentShowsPrevious(record.prevStatus, record.status))
        XmlWriteAttribute(writer, "PrevStatus", record.prevStatus->c_str());
    if (DocumentShowsStatus(record.assign)) XmlWriteAttribute(writer, "Assign", record.assign->c_str());
    if (DocumentShowsPrevious(record.prevAssign, record.assign))
        XmlWriteAttribute(writer, "PrevAssign", record.prevAssign->c_str());

    // The flag alone decides whether the element appears. A version with the flag set and all
    // values neutral gives a ColorAdjust element with no attributes, which keeps the flag visible
    // in the file.
    if (record.hasColorAdjust) {
        // The order of the names must match both record.colorAdjust and the neutral table below,
        // since one index runs through all three. Gains, gammas, saturation, left and right rest
        // at 1; offsets and temperature rest at 0.
        static const char* const names[13] = {
            "RedGain",    "RedOffset", "RedGamma",   "GreenGain",   "GreenOffset", "GreenGamma", "BlueGain",
            "BlueOffset", "BlueGamma", "Saturation", "Temperature", "Left",        "Right"};
        static const float neutral[13] = {1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1};
        XmlStartElement(writer, "ColorAdjust");
        // Only values off neutral are written, so a reader has to fill in the same neutral values
        // for the rest. The comparison is exact but the text has four decimals: 1.00001 counts as
        // changed and is written as 1.0000.
        for (int i = 0; i < 13; ++i)
            if (record.colorAdjust[i] != neutral[i])
                XmlWriteAttributeF(writer, names[i], "%0.4f", double(record.colorAdjust[i]));
        XmlEndElement(writer);
    }
    static const char* const stereoNames[3] = {"ShiftX", "ShiftY", "Zoom"};
    static const double stereoNeutral[3] = {0.0, 0.0, 1.0};
    // Here the values decide, as there is no flag. Shifts of 0 and a zoom of 1.25 give an element
    // with Zoom="1.25" alone; three neutral values give no element.
    if (!std::equal(record.stereo, record.stereo + 3, stereoNeutral)) {
        XmlStartElement(writer, "StereoAdjust");
        for (int i = 0; i < 3; ++i)
            if (record.stereo[i] != stereoNeutral[i])
                XmlWriteAttributeF(writer, stereoNames[i], "%.8g", record.stereo[i]);
        XmlEndElement(writer);
    }
    // One corner value off its default is enough to write the crop. The index is shared between
    // record.crop and ProjectCropTable, so reordering the table would attach values to the wrong
    // attributes.
    bool cropped = false;
    for (int i = 0; i < 16; ++i)
        cropped = cropped || record.crop[i] != ProjectCropTable[i].defaultValue;
    if (cropped) {
        XmlStartElement(writer, "Crop");
        // Unlike the adjustments above, all sixteen values are written once any differs, so a Crop
        // element is complete in itself and needs no defaults to be read.
        for (int i = 0; i < 16; ++i)
            XmlWriteAttributeF(writer, ProjectCropTable[i].attribute, "%.8g", record.crop[i]);
        XmlEndElement(writer);
    }
    if (!record.markers.empty()) {
        // Sorting a copy gives the file ascending frames whatever order the record holds.
        // Duplicates are kept: 30, 10, 10 is written as 10, 10, 30.
        std::vector<int32_t> frames = record.markers;
        std::sort(frames.begin(), frames.end());
        XmlStartElement(writer, "Markers");
        for (int32_t frame : frames) {
            XmlStartElement(writer, "Marker");
            XmlWriteAttributeF(writer, "Frame", "%d", frame);
            XmlEndElement(writer);
        }
        XmlEndElement(writer);
    }
    XmlEndElement(writer);
}

} // namespace

// Gives the replacement clock's time if one is set, otherwise the current UTC time. WriteDocument
// doesn't call this; it takes its time as savedAt.
DateTime ProjectSaveClock() {
    if (g_DocumentClock) return g_DocumentClock();
    return UtcNow();
}

// Passing null goes back to UtcNow. The function is kept as a plain pointer, so a capturing lambda
// can't be used.
void SetProjectSaveClock(DateTime (*realTime)()) {
    g_DocumentClock = realTime;
}

// Writes one media item as a Clip element. What the loader says about its media picks one of three
// shapes: identifier only, a movie with its frame count and file name, or a file or pattern with
// the loader's settings. A null name leaves the Name attribute out.
void PlxProject::WriteMediaXml(XmlWriter& writer, Thumb_Item* item, const char* name) {
    GraphServices& graph = Graph();
    LoaderMedia media;
    BaseNode* loader = graph.GetItemLoader(item);
    // Without a loader, ReadLoader isn't called and media keeps its initial values. The
    // description is then None, and the item takes the short way out below.
    const bool read = loader && graph.ReadLoader(loader, &media);
    std::string described;
    const MediaDescription kind = read ? DescribeLoaderMedia(media, described) : MediaDescription::None;
    XmlStartElement(writer, "Clip");
    if (name) XmlWriteAttribute(writer, "Name", name);
    // Written before the kind is looked at, so that an item whose media can't be described still
    // carries its identifier if one was read.
    if (media.identifier) XmlWriteAttribute(writer, "UUID", media.identifier->c_str());
    if (kind == MediaDescription::None) {
        // Nothing to read: the item keeps only its identifier.
        XmlEndElement(writer);
        return;
    }
    XmlWriteAttribute(writer, "ItemName", DocumentItemName(item));
    // A frame count of zero is left out rather than written as a length of nothing.
    if (kind == MediaDescription::Movie && media.frameCount != 0)
        XmlWriteAttributeF(writer, "Frames", "%d", media.frameCount);
    // ProjectMediaPathText has already doubled the backslashes, so the text goes out through the
    // plain writer. DocumentWriteEscaped would double them a second time.
    XmlWriteElementF(writer, kind == MediaDescription::Pattern ? "FilePattern" : "Filename", "%s",
                     ProjectMediaPathText(described).c_str());
    // The conversion, settings, LUT, stereo, reference and audio blocks belong to files and
    // patterns alone; a movie goes straight on to its creation info.
    if (kind != MediaDescription::Movie) {
        // The element appears only when the conversion is in use, so its absence stands for
        // bypass, and Bypass is always "0" where it is written.
        if (!media.bypass) {
            XmlStartElement(writer, "Conversion");
            XmlWriteAttribute(writer, "Bypass", "0");
            XmlWriteAttributeF(writer, "BlackLevel", "%d", media.blackLevel);
            XmlWriteAttributeF(writer, "WhiteLevel", "%d", media.whiteLevel);
            XmlWriteAttributeF(writer, "StockGamma", "%f", double(media.stockGamma));
            XmlWriteAttributeF(writer, "ConvGamma", "%f", double(media.conversionGamma));
            XmlEndElement(writer);
        }
        if (LoaderHasSettings(media)) {
            XmlStartElement(writer, "Settings");
            XmlWriteAttributeF(writer, "AspectX", "%0.4f", double(media.aspectX));
            XmlWriteAttributeF(writer, "AspectY", "%0.4f", double(media.aspectY));
            XmlWriteAttributeF(writer, "Speed", "%0.4f", double(media.speed));
            XmlEndElement(writer);
        }
        if (!media.lutFile.empty()) {
            XmlStartElement(writer, "LUT");
            DocumentWriteEscaped(writer, "Filename", media.lutFile);
            XmlEndElement(writer);
        }
        // An empty argument text means there is no stereo mode to record, and the element is left
        // out.
        const std::string stereo = LoaderStereoArgs(media);
        if (!stereo.empty()) {
            XmlStartElement(writer, "Stereo");
            XmlWriteAttribute(writer, "Mode", stereo.c_str());
            XmlEndElement(writer);
        }
        // References without a file are skipped, but the output number is worked out from the
        // position in the full list. The ones that follow therefore keep their own numbers instead
        // of moving up.
        for (size_t n = 0; n < media.references.size(); ++n) {
            const LoaderReference& reference = media.references[n];
            if (reference.fileName.empty()) continue;
            XmlStartElement(writer, "Reference");
            XmlWriteAttributeF(writer, "Index", "%d", LoaderReferenceOutput(media, n));
            XmlWriteAttributeF(writer, "UseCompRange", "%d", reference.useCompRange ? 1 : 0);
            XmlWriteAttributeF(writer, "CompRangeIn", "%d", reference.compIn);
            XmlWriteAttributeF(writer, "CompRangeOut", "%d", reference.compOut);
            DocumentWriteEscaped(writer, "Filename", reference.fileName);
            XmlEndElement(writer);
        }
        if (!media.audioFile.empty()) {
            XmlStartElement(writer, "AudioReference");
            DocumentWriteEscaped(writer, "Filename", media.audioFile);
            XmlEndElement(writer);
        }
    }
    // The creation time and user are read from the item only after HoldsItem has accepted it. This
    // applies to movies as well as to files and patterns.
    if (HoldsItem(item)) {
        XmlStartElement(writer, "CreationInfo");
        // The stamp is a heap string owned here. A null one gives an empty Time, and free accepts
        // null.
        char* stamp = FormatTimeStamp(item->creationTime);
        XmlWriteAttribute(writer, "Time", stamp ? stamp : "");
        free(stamp);
        if (!item->creationUser.empty()) XmlWriteAttribute(writer, "User", item->creationUser.c_str());
        XmlEndElement(writer);
    }
    XmlEndElement(writer);
}

// Returns true with the document in text. On failure it returns false with errno set from the
// writer and HistoryCount as it was before the call. The caller chooses savedAt, which is written
// as LastSaved.
bool PlxProject::WriteDocument(std::string& text, const DateTime& savedAt) {
    GraphServices& graph = Graph();
    // Gathering: the subs with their tracks and clips, the versions of the clips with the items
    // they show, and the media items those are.
    std::vector<DocumentSub> subs;
    std::vector<DocumentClip> clips;
    std::vector<DocumentVersion> versions;
    std::vector<Thumb_Item*> media;
    // The items already gathered: a clip's versions may show an item another clip shows too. A
    // version shows one of the project's items, so their count bounds the set's.
    std::unordered_set<Thumb_Item*> mediaSeen;
    mediaSeen.reserve(Items.size());
    // NextSub, GraphNextTrack and TrackNextClip all move a cursor on and give null at the end.
    // Each cursor starts at 0, and those for tracks and clips are made anew for every parent so
    // that each walk begins at the front.
    int32_t cursor = 0;
    while (Thumb_Item* item = NextSub(cursor)) {
        DocumentSub sub{item, {}};
        // The cast is unchecked: it relies on NextSub giving only items that are Thumb_Render.
        BaseGraph* main = graph.MainGraph(static_cast<Thumb_Render*>(item)->library);
        int32_t trackCursor = 0;
        while (_TrackM* track = graph.GraphNextTrack(main, &trackCursor)) {
            // The start is noted before any of the track's clips are added. The number of clips
            // isn't known yet, so it stays 0 until the walk over them is done.
            DocumentTrack gathered{track, clips.size(), 0};
            int32_t clipCursor = 0;
            while (_ClipM* clip = graph.TrackNextClip(track, &clipCursor)) {
                const int32_t count = graph.ClipVersionCount(clip);
                // versions.size() is where this clip's versions will start, so the entry has to be
                // added before the loop below appends them. The loop uses the raw count, and a
                // negative one simply doesn't run, in line with the stored 0.
                clips.push_back({clip, versions.size(), std::max(count, 0)});
                for (int32_t index = 0; index < count; ++index) {
                    _ClipV* version = graph.ClipVersion(clip, index);
                    bool hasSource = false, hasGraph = false;
                    Thumb_Item* source =
                        version ? graph.SourceItemOf(version, &hasSource, &hasGraph) : nullptr;
                    // Added before the checks below, because each of them skips the rest of the
                    // loop. A version without input must still take up its place, or the later
                    // ones would be written with the wrong index.
                    versions.push_back({version, source});
                    if (!version) continue;
                    if (!hasSource) {
                        LogPrintf(1, "WARNING: no input for version %d\n", index);
                        continue;
                    }
                    if (!hasGraph) {
                        // The first version is passed over silently when it has no instance; only
                        // the later ones are worth a warning.
                        if (index != 0) LogPrintf(1, "WARNING: no instance found for version %d\n", index);
                        continue;
                    }
                    // insert tells whether the item is new, so each one is listed once, in the
                    // order it is first met. Writing from the vector rather than the set keeps
                    // that order in the file, as the set's own order is unspecified.
                    if (source && mediaSeen.insert(source).second) media.push_back(source);
                }
            }
            // The growth of the list gives the count. If 3 clips were there before and this track
            // added 2, firstClip is 3 and clipCount is 2, covering entries 3 and 4.
            gathered.clipCount = clips.size() - gathered.firstClip;
            sub.tracks.push_back(gathered);
        }
        subs.push_back(std::move(sub));
    }

    XmlWriter writer;
    // Kept for the failure path at the end, since the count is raised long before the writer is
    // asked whether everything went well.
    const int32_t historyBefore = HistoryCount;
    XmlStartElement(writer, "PlxProj");
    XmlWriteAttribute(writer, "Build", BuildDateText);
    XmlWriteAttribute(writer, "Version", "3.01");
    XmlWriteAttribute(writer, "Name", Name.c_str());
    if (AudioLock) XmlWriteAttribute(writer, "AudioLock", "1");

    XmlStartElement(writer, "Format");
    XmlWriteAttributeF(writer, "FPS", "%0.4f", FPS());
    XmlWriteAttributeF(writer, "Width", "%d", Width());
    XmlWriteAttributeF(writer, "Height", "%d", Height());
    XmlWriteAttributeF(writer, "FrameHold", "%d", FrameHold());
    XmlWriteAttributeF(writer, "HoldPrevious", "%d", HoldPrevious() ? 1 : 0);
    XmlEndElement(writer);

    XmlStartElement(writer, "Media");
    // The null name leaves Name out. The item's name stands in ItemName, the same text that clips
    // and versions carry in their own Name.
    for (Thumb_Item* item : media)
        WriteMediaXml(writer, item, nullptr);
    XmlEndElement(writer);

    XmlStartElement(writer, "Subs");
    for (const DocumentSub& sub : subs) {
        XmlStartElement(writer, "Sub");
        XmlWriteAttribute(writer, "Name", sub.item->Name() ? sub.item->Name() : "");
        if (auto identifier = graph.LibraryIdentifier(static_cast<Thumb_Render*>(sub.item)->library))
            XmlWriteAttribute(writer, "UUID", identifier->c_str());
        XmlStartElement(writer, "Tracks");
        for (const DocumentTrack& track : sub.tracks) {
            TrackRecord trackRecord;
            graph.ReadTrack(track.track, trackRecord);
            XmlStartElement(writer, "Track");
            XmlWriteAttribute(writer, "Name", trackRecord.name.c_str());
            if (trackRecord.identifier) XmlWriteAttribute(writer, "UUID", trackRecord.identifier->c_str());
            if (trackRecord.editLock > 0) XmlWriteAttribute(writer, "EditLock", "1");
            XmlStartElement(writer, "Clips");
            for (size_t c = track.firstClip; c < track.firstClip + track.clipCount; ++c) {
                const DocumentClip& gathered = clips[c];
                _ClipM* clip = gathered.clip;
                // A pointer into the list is fine from here on, because nothing is added to it
                // after gathering. It must not be read when versionCount is 0, which the tests
                // below see to.
                const DocumentVersion* clipVersions = versions.data() + gathered.firstVersion;
                ClipRecord clipRecord;
                graph.ReadClip(clip, clipRecord);
                // A clip without versions still answers for its first: services may keep one apart.
                _ClipV* first =
                    gathered.versionCount > 0 ? clipVersions[0].version : graph.ClipVersion(clip, 0);
                Thumb_Item* firstItem = gathered.versionCount > 0 ? clipVersions[0].source
                                        : first                   ? graph.SourceItemOf(first)
                                                                  : nullptr;
                XmlStartElement(writer, "Clip");
                if (clipRecord.identifier) XmlWriteAttribute(writer, "UUID", clipRecord.identifier->c_str());
                const int32_t in = int32_t(clipRecord.inPoint);
                int32_t out = int32_t(clipRecord.outPoint);
                // A clip is at least one frame long in the file: in 100 and out 100, or any
                // earlier out, is written as 100 to 101.
                if (out <= in) out = in + 1;
                XmlWriteAttributeF(writer, "InPoint", "%d", in);
                XmlWriteAttributeF(writer, "OutPoint", "%d", out);
                // "0" marks a clip whose first version shows no item. Such a clip gets neither
                // Dissolve nor Versions, only its identifier, range and this name.
                XmlWriteAttribute(writer, "Name", firstItem ? DocumentItemName(firstItem) : "0");
                if (firstItem) {
                    const int32_t dissolveIn = int32_t(clipRecord.dissolveIn);
                    const int32_t dissolveOut = int32_t(clipRecord.dissolveOut);
                    // The element appears when either side has a length, and then only the sides
                    // above zero are written.
                    if (dissolveIn > 0 || dissolveOut > 0) {
                        XmlStartElement(writer, "Dissolve");
                        if (dissolveIn > 0) XmlWriteAttributeF(writer, "In", "%d", dissolveIn);
                        if (dissolveOut > 0) XmlWriteAttributeF(writer, "Out", "%d", dissolveOut);
                        XmlEndElement(writer);
                    }
                    XmlStartElement(writer, "Versions");
                    // The first version gets no name of its own because the Clip element already
                    // carries it. A non-null firstItem was read through first, so first can't be
                    // null here.
                    DocumentWriteVersion(writer, first, nullptr, 0);
                    // A version that shows no item is skipped, but the others keep their index. If
                    // version 1 of three has no item, the file holds indices 0 and 2.
                    for (int32_t index = 1; index < gathered.versionCount; ++index)
                        if (Thumb_Item* source = clipVersions[index].source)
                            DocumentWriteVersion(writer, clipVersions[index].version,
                                                 DocumentItemName(source), index);
                    XmlEndElement(writer);
                }
                XmlEndElement(writer);
            }
            XmlEndElement(writer); // Clips
            XmlEndElement(writer); // Track
        }
        XmlEndElement(writer); // Tracks
        if (ProjectAudio* audio = FindItemAudio(sub.item)) {
            XmlStartElement(writer, "Audio");
            XmlWriteAttributeF(writer, "Slip", "%f", audio->slip);
            DocumentWriteEscaped(writer, "Filename", audio->fileName);
            XmlEndElement(writer);
        }
        XmlEndElement(writer); // Sub
    }
    XmlEndElement(writer); // Subs

    // Without a render control there is no Render element. With one, Render and Queues are written
    // even if every queue is empty.
    if (RenderControl) {
        XmlStartElement(writer, "Render");
        XmlStartElement(writer, "Queues");
        for (const _Queue3* queue : RenderControl->queues) {
            // A queue without outputs is dropped, name and all, so it isn't in the saved document.
            if (queue->outputs.empty()) continue;
            XmlStartElement(writer, "Queue");
            XmlWriteAttribute(writer, "Name", queue->name.c_str());
            XmlStartElement(writer, "Outputs");
            for (_Queue3Out* output : queue->outputs) {
                XmlStartElement(writer, "Output");
                XmlWriteAttribute(writer, "Name", output->name.c_str());
                XmlWriteAttribute(writer, "Interface", output->InterfaceName());
                XmlWriteAttribute(writer, "Format", output->FormatName());
                // A fraction is turned into a rounded percentage: 0.756 gives 75.6, plus 0.5 is
                // 76.1, and the floor is 76. A bare cast would have cut it to 75.
                XmlWriteAttributeF(writer, "Quality", "%d",
                                   int32_t(std::floor(output->quality * 100.0 + 0.5)));
                XmlWriteAttributeF(writer, "KeyFrames", "%d", output->keyFrames);
                // The sign of the width carries its meaning. Zero is written as 0, a negative
                // width is a percentage, so -50 becomes "50%", and a positive one is written as it
                // is.
                if (output->width == 0)
                    XmlWriteAttribute(writer, "Width", "0");
                else if (output->width < 0)
                    XmlWriteAttributeF(writer, "Width", "%d%%", -output->width);
                else
                    XmlWriteAttributeF(writer, "Width", "%d", output->width);
                // With a percentage width the height is written as 0, whatever the output holds.
                // For zero and positive widths it is written unchanged.
                XmlWriteAttributeF(writer, "Height", "%d", output->width >= 0 ? output->height : 0);
                const int32_t bits = output->DefaultBits();
                // Eight bits is the unwritten default, so a missing Bits attribute has to be read
                // as 8.
                if (bits != 8) XmlWriteAttributeF(writer, "Bits", "%d", bits);
                XmlWriteAttributeF(writer, "Aspect", "%.4f", output->aspect);
                XmlWriteAttribute(writer, "RescaleMode", output->RescaleModeName());
                XmlWriteAttribute(writer, "StereoMode", output->StereoModeName());
                XmlWriteAttributeF(writer, "FrameRate", "%0.4f", output->frameRate);
                // A new output processes audio: a movie output that does not says so, or its
                // file would load with the flag on.
                if (output->interfaceKind != kQueueSequence)
                    XmlWriteAttribute(writer, "ProcessAudio", output->processAudio ? "1" : "0");
                // The element is left out when no option is on, and inside it only the options
                // that are on are named. A missing attribute means off.
                if (output->burnPaint || output->burnComments || output->burnTimecode || output->burnLoop) {
                    XmlStartElement(writer, "Options");
                    if (output->burnPaint) XmlWriteAttribute(writer, "Paint", "1");
                    if (output->burnComments) XmlWriteAttribute(writer, "Comments", "1");
                    if (output->burnTimecode) XmlWriteAttribute(writer, "Timecode", "1");
                    if (output->burnLoop) XmlWriteAttribute(writer, "Loop", "1");
                    XmlEndElement(writer);
                }
                // Only the user's name: a default one is made again from the source on loading.
                if (output->userNamed && !output->fileName.empty())
                    DocumentWriteEscaped(writer, "Filename", output->fileName);
                XmlEndElement(writer); // Output
            }
            XmlEndElement(writer); // Outputs
            XmlEndElement(writer); // Queue
        }
        XmlEndElement(writer); // Queues
        XmlEndElement(writer); // Render
    }

    // The mode wins over the choice when both are set: mode 0 with choice 2 writes 2, mode 3 with
    // choice 2 writes 3. Both at zero leave the element out.
    if (PlayerStereoMode != 0 || PlayerStereoChoice != 0) {
        XmlStartElement(writer, "Player");
        XmlWriteElementF(writer, "StereoMode", "%d",
                         PlayerStereoMode != 0 ? PlayerStereoMode : PlayerStereoChoice);
        XmlEndElement(writer);
    }

    // A single layout is taken as nothing to save. The one named "default", in any case of
    // letters, is left out below even when there are others.
    if (Layouts && Layouts->LayoutCount() > 1) {
        XmlStartElement(writer, "PlayerLayouts");
        for (const auto& layout : Layouts->layouts) {
            if (EqualsNoCase(layout->name.c_str(), "default")) continue;
            XmlStartElement(writer, "PlayerLayout");
            XmlWriteAttribute(writer, "Name", layout->name.c_str());
            XmlStartElement(writer, "Viewers");
            for (const auto& viewer : layout->viewers) {
                XmlStartElement(writer, "Viewer");
                XmlWriteAttribute(writer, "Name", viewer->name.c_str());
                int32_t column = 0, row = 0;
                viewer->GetPosition(&column, &row);
                XmlWriteAttributeF(writer, "X", "%d", column);
                XmlWriteAttributeF(writer, "Y", "%d", row);
                bool isTrack = false;
                // A viewer without a source, or with one that has no name, still keeps its name
                // and position and only lacks the SourceReference. GetSourceItem also reports
                // through isTrack, which isn't written.
                if (Thumb_Item* source = viewer->GetSourceItem(&isTrack); source && source->Name()) {
                    XmlStartElement(writer, "SourceReference");
                    XmlWriteAttribute(writer, "Name", source->Name());
                    XmlWriteAttributeF(writer, "FrameOffset", "%d", viewer->GetFrameOffset());
                    XmlEndElement(writer);
                }
                XmlEndElement(writer); // Viewer
            }
            XmlEndElement(writer); // Viewers
            if (layout->HasViewDimensions()) {
                float left = 0, right = 0, first = 0, second = 0;
                layout->viewport.GetWorldRangeX(left, right);
                layout->viewport.GetWorldRangeY(first, second);
                XmlStartElement(writer, "Dimensions");
                // The range is held as floats, and lround goes to the nearest whole number with
                // halves away from zero: 10.5 becomes 11 and -10.5 becomes -11. A bare cast would
                // pull both towards zero.
                XmlWriteAttributeF(writer, "Left", "%d", int32_t(std::lround(left)));
                XmlWriteAttributeF(writer, "Right", "%d", int32_t(std::lround(right)));
                XmlWriteAttributeF(writer, "Top", "%d", int32_t(std::lround(first)));
                XmlWriteAttributeF(writer, "Bottom", "%d", int32_t(std::lround(second)));
                XmlEndElement(writer);
            }
            XmlEndElement(writer); // PlayerLayout
        }
        XmlEndElement(writer);
    }

    // Proxy and ProxyGroups are always written, even with no group to put in them. The group named
    // "global", in any case of letters, is skipped.
    XmlStartElement(writer, "Proxy");
    XmlStartElement(writer, "ProxyGroups");
    for (_proxyGroup* group : ProxyGroups) {
        if (EqualsNoCase(group->name.c_str(), "global")) continue;
        XmlStartElement(writer, "ProxyGroup");
        XmlWriteAttribute(writer, "Name", group->name.c_str());
        XmlWriteAttributeF(writer, "PathDepth", "%d", group->pathDepth);
        XmlStartElement(writer, "Paths");
        for (const auto& path : group->paths)
            DocumentWriteEscaped(writer, "Path", path->path);
        XmlEndElement(writer);
        XmlEndElement(writer);
    }
    XmlEndElement(writer); // ProxyGroups
    XmlEndElement(writer); // Proxy

    XmlStartElement(writer, "Info");
    XmlWriteElementF(writer, "LoadedSub", "%s", LoadedSub.c_str());
    XmlWriteElementF(writer, "LoadedTrack", "%s", LoadedTrack.c_str());
    // Raised before it is written so that the file counts the save that makes it: a project at 7
    // stores 8.
    ++HistoryCount;
    XmlWriteElementF(writer, "HistoryCount", "%d", HistoryCount);
    if (LutFolder) XmlWriteElementF(writer, "LUTPath", "%s", LutFolder->c_str());
    if (GuideFolder) XmlWriteElementF(writer, "GuidePath", "%s", GuideFolder->c_str());
    // The info block is read back as plain text (no Lua literal), so its paths are written as
    // they stand: doubled backslashes would come back doubled and double again at every save.
    if (!Luts.empty()) {
        XmlStartElement(writer, "LUTs");
        for (LutEntry* entry : Luts)
            if (!entry->path.empty()) XmlWriteElementF(writer, "LUT", "%s", entry->path.c_str());
        XmlEndElement(writer);
    }
    // One filled slot is enough for the element. Empty slots are null and must be tested before
    // their path is read, unlike the entries of Luts above.
    if (std::any_of(std::begin(LutSlots), std::end(LutSlots), [](LutEntry* e) { return e != nullptr; })) {
        XmlStartElement(writer, "LUTSlots");
        for (LutEntry* entry : LutSlots)
            if (entry && !entry->path.empty()) XmlWriteElementF(writer, "LUT", "%s", entry->path.c_str());
        XmlEndElement(writer);
    }
    if (!Guides.empty()) {
        XmlStartElement(writer, "Guides");
        for (ProjectGuide* guide : Guides)
            if (!guide->path.empty()) XmlWriteElementF(writer, "Guide", "%s", guide->path.c_str());
        XmlEndElement(writer);
    }
    if (std::any_of(std::begin(GuideSlots), std::end(GuideSlots),
                    [](ProjectGuide* g) { return g != nullptr; })) {
        XmlStartElement(writer, "GuideSlots");
        for (ProjectGuide* guide : GuideSlots)
            if (guide && !guide->path.empty()) XmlWriteElementF(writer, "Guide", "%s", guide->path.c_str());
        XmlEndElement(writer);
    }
    if (!Playlists.empty()) {
        XmlStartElement(writer, "Playlists");
        for (_trackPlaylist* playlist : Playlists) {
            XmlStartElement(writer, "Playlist");
            XmlWriteAttribute(writer, "Name", playlist->name.c_str());
            XmlWriteAttribute(writer, "Sub", playlist->subName.c_str());
            XmlWriteAttribute(writer, "Track", playlist->trackName.c_str());
            // Each key is a pair of time and value, written in the order the playlist gives them.
            // Eight significant digits keep the text short, so a double may be rounded slightly.
            for (const auto& key : playlist->PlayPathKeys()) {
                XmlStartElement(writer, "Key");
                XmlWriteAttributeF(writer, "Time", "%.8g", key.time);
                XmlWriteAttributeF(writer, "Value", "%.8g", key.value);
                XmlEndElement(writer);
            }
            XmlEndElement(writer);
        }
        XmlEndElement(writer);
    }
    char* stamp = FormatTimeStamp(savedAt);
    XmlWriteElementF(writer, "LastSaved", "%s", stamp ? stamp : "");
    free(stamp);
    XmlEndElement(writer); // Info
    XmlEndElement(writer); // PlxProj

    // The results of the single writes above aren't looked at. The writer is asked here, once,
    // whether the document is complete, so this check must stay ahead of any use of text.
    if (!XmlFinish(writer, text)) {
        // Nothing was saved: the count goes back with it.
        HistoryCount = historyBefore;
        LogPrintf(2, "ERROR: the project document could not be made whole: %s\n",
                  std::strerror(writer.Error()));
        // Set after the logging, since the log call may itself change errno and the caller would
        // then see the wrong reason.
        errno = writer.Error();
        return false;
    }
    return true;
}

// Joins frames into ranges between the prefix and the padding mark. Folder "shots/", prefix "a_",
// frames 1, 2, 3, 7, four digits and suffix ".dpx" give "shots/a_1-3,7#.dpx". Ranges form only
// from ascending neighbours: 3, 2, 1 stays "3,2,1" and 5, 5 stays "5,5". No frames leave just the
// padding between prefix and suffix.
std::string ProjectFramePattern(const std::string& folder, const std::string& prefix,
                                const std::vector<int32_t>& frames, int32_t digits,
                                const std::string& suffix) {
    std::string text = folder + prefix;
    // Large enough for the longest piece: two 32-bit numbers of up to 11 characters each, a dash
    // and the end mark come to 24.
    char piece[32];
    for (size_t start = 0; start < frames.size();) {
        size_t end = start;
        // Moves end to the last frame of an unbroken run. The sum is made in 64 bits because
        // adding 1 to the largest 32-bit frame would overflow.
        while (end + 1 < frames.size() && int64_t(frames[end + 1]) == int64_t(frames[end]) + 1)
            ++end;
        if (start) text += ',';
        if (end == start)
            std::snprintf(piece, sizeof piece, "%d", frames[start]);
        else
            std::snprintf(piece, sizeof piece, "%d-%d", frames[start], frames[end]);
        text += piece;
        // Goes on after the run just written. As end is never before start, each pass takes at
        // least one frame and the loop ends.
        start = end + 1;
    }
    // Four digits have a mark of their own, a single '#'. Other widths take one '@' per digit, so
    // 6 gives "@@@@@@", and zero or a negative width adds nothing.
    if (digits == 4)
        text += '#';
    else
        text.append(size_t(std::max(digits, 0)), '@');
    return text + suffix;
}

// Turns forward slashes into backslashes and then doubles each backslash, so "a/b" comes back with
// two backslashes between a and b. The slashes must be changed first, or the new backslashes would
// stay single. DocumentWriteEscaped differs in leaving forward slashes alone.
std::string ProjectMediaPathText(const std::string& path) {
    std::string forward = path;
    std::replace(forward.begin(), forward.end(), '/', '\\');
    char* escaped = EscapeBackslashes(forward.c_str());
    std::string text = escaped ? escaped : "";
    free(escaped);
    return text;
}
