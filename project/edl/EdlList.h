#pragma once
// The in-memory edit list of the EDL import: tracks of events read from a text edit decision list
// (".edl") or an editing application's XML interchange file (".xml", root "xmeml"), the clean-up
// of the cut list, and the Lua text that makes a sub of the current track. The import dialog
// holds one EdlList and shows and edits it; nothing here needs a view.
//
// Main thread only. Console lines (diagnostics of the readers and the clean-up) go to standard
// output; the XML reader's parse failure goes to the log at level 2.
#include "platform/StrBuf.h"
#include "project/edl/EdlTimecode.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct EdlTrack;

// The dialog's media-timecode probe of one event. The event holds a counted handle; the probe
// lets its media source go when the last handle is released.
class EdlMediaProbe {
public:
    virtual ~EdlMediaProbe() = default;
};

// One event of a list.
struct EdlEvent {
    EdlTimecode recordIn;            // first frame on the record (sequence) side
    EdlTimecode recordOut;           // frame after the last one on the record side
    EdlTimecode sourceIn;            // first frame used from the source
    EdlTimecode sourceOut;           // frame after the last one used from the source
    EdlTimecode mediaIn;             // timecode of the media file's first frame, when mediaInSet
    bool followMediaTimecode = true; // the media file's own timecode becomes mediaIn
    bool mediaInSet = false;
    bool selected = false;      // row selection kept across a rebuild of the dialog's list
    bool isGap = false;         // made by NormaliseCuts to fill a gap
    int32_t dissolveFrames = 0; // length of the dissolve into this event
    StrBuf placeholderName;     // name in the placeholder media pattern; no reader fills it
    StrBuf reelName;
    StrBuf clipName;
    EdlTimecode mediaTimecode; // start timecode read from the media file
    StrBuf mediaPath;
    bool mediaProbed = false;                   // the timecode probe of the current mediaPath is done
    std::shared_ptr<EdlMediaProbe> mediaSource; // probe under way, or none
    EdlTrack* track = nullptr;                  // the track that holds the event

    explicit EdlEvent(EdlTrack* owner) : track(owner) {}
};

// A track owns its events, in the order they were read. Events that the clean-up takes out of the
// track stay owned (in takenOut) until the track is destroyed.
struct EdlTrack {
    StrBuf name;
    std::vector<std::unique_ptr<EdlEvent>> events;
    std::vector<std::unique_ptr<EdlEvent>> takenOut;

    explicit EdlTrack(const char* trackName) : name(trackName) {}
    // A new event with the initial values, appended to events.
    EdlEvent* AddEvent();
};

// The Start selector of the import dialog, by item index.
enum class EdlStartMode : int32_t {
    FromZero = 0, // "Start from 0": the first event's record in becomes frame 0
    AsIs = 1,     // "As is"
};

class EdlList {
public:
    // The track that both readers fill.
    static constexpr const char* kImportTrackName = "EDL_Import";
    // XML files larger than this are refused unread.
    static constexpr int64_t kMaxXmlFileSize = 64ll * 1024 * 1024;

    std::vector<std::unique_ptr<EdlTrack>> tracks;
    EdlTrack* currentTrack = nullptr; // one of tracks, or none
    float frameRate = 24.0f;          // the caller sets the project's rate before LoadList
    EdlStartMode startMode = EdlStartMode::FromZero;

    // Destroys every track with its events.
    void ClearTracks();
    // The first track named exactly name, made and appended when there is none.
    EdlTrack* FindOrAddTrack(const char* name);

    // Clears the list, reads the file with the reader its extension names (".edl" text, ".xml"
    // XML, anything else nothing), normalises the cuts and makes the first track current.
    // Always true: whatever was read is shown.
    bool LoadList(const char* path);
    // The text reader: fills the track "EDL_Import" (made even when the file cannot be read).
    void ReadTextEdl(const char* path);
    // The XML reader with its conversion of the frame counts it reads into timecodes.
    void ReadXmeml(const char* path);
    // Every track becomes a gap-free cut list without overlaps: overlaps become dissolves,
    // events of negative length are taken out, gaps are filled with "-gap-" events.
    void NormaliseCuts();

    // 0 for "As is"; the frame count of the current track's first record in for "Start from 0".
    int64_t StartOffset() const;
    // The Lua text that makes a sub of the current track with one clip per event; empty when
    // there is no current track or it has no events (nothing is to be run then).
    std::string BuildSubScript() const;
};
