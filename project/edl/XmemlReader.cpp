// The reader of editing-application XML interchange files (root "xmeml"): every clip item of every
// video track of every sequence becomes an event of the track "EDL_Import". While the document is
// read, each timecode of an event holds a plain frame count in its hours field; the counts become
// timecodes at the list's frame rate once the document is done. Transitions show up as overlapping
// record ranges, which NormaliseCuts turns into dissolves.
//
// The walk has a fixed depth (xmeml, sequence, media, video, track, clipitem, file), so nesting in
// the file cannot deepen its recursion. Element names compare exactly.
#include "project/edl/EdlList.h"

#include "RenderDevices/LowLevel2/Files.h"
#include "orvel/dialogs/XmlAccess.h"
#include "platform/Log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// One id of the file table and the name it was given.
struct XmemlFile {
    StrBuf id;
    StrBuf name;
};

// The state of one import. The pending transition values and the file table start afresh with
// every file, so a clip can never take a transition start or a file name from an unrelated file.
struct XmemlImport {
    EdlList* list = nullptr;
    EdlTrack* currentTrack = nullptr;
    EdlEvent* lastEvent = nullptr;
    int32_t pendingStart = -1;
    int32_t pendingEnd = -1;
    // The file table by id: a long list would otherwise search the whole table for each clip.
    std::unordered_map<std::string, XmemlFile> files;
    std::vector<EdlEvent*> made; // the events of this import, whose counts are converted
};

bool XmemlIs(xmlNodePtr node, const char* name) {
    return XmlIsElement(node, name);
}

// The content of the element's first child node (of any kind); empty when it has none.
const char* XmemlText(xmlNodePtr node) {
    if (!node->children || !node->children->content) return "";
    return reinterpret_cast<const char*>(node->children->content);
}

// A decimal number: leading blanks and a sign allowed, reading stops at the first other character,
// no digits give 0; values beyond 32 bits are clamped.
int32_t XmemlNumber(const char* text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    bool negative = false;
    if (*text == '-' || *text == '+') negative = *text++ == '-';
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        if (value <= std::numeric_limits<int32_t>::max()) value = value * 10 + (*text - '0');
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

const char* XmemlAttributeName(xmlAttrPtr attribute) {
    return attribute->name ? reinterpret_cast<const char*>(attribute->name) : "DUMMY";
}

const char* XmemlAttributeText(xmlAttrPtr attribute) {
    if (!attribute->children || !attribute->children->content) return "nullptr";
    return reinterpret_cast<const char*>(attribute->children->content);
}

void XmemlPrintAttributes(xmlNodePtr node) {
    for (xmlAttrPtr attribute = node->properties; attribute; attribute = attribute->next)
        std::printf("'%s' = '%s'\n", XmemlAttributeName(attribute), XmemlAttributeText(attribute));
}

void XmemlReadFile(XmemlImport& state, xmlNodePtr file) {
    std::printf("File ID\n");
    XmemlPrintAttributes(file);
    if (!file->properties) return;
    const char* id = XmemlAttributeText(file->properties);
    XmemlFile* entry = &state.files.try_emplace(id, XmemlFile{StrBuf(id), StrBuf()}).first->second;
    for (xmlNodePtr child = XmlFirstChild(file); child; child = XmlNextSibling(child)) {
        if (XmemlIs(child, "name")) {
            std::printf("file name: '%s'\n", XmemlText(child));
            entry->name.Set(XmemlText(child));
        } else if (XmemlIs(child, "duration")) {
            std::printf(" duration: '%s'\n", XmemlText(child));
        }
    }
    if (state.lastEvent) state.lastEvent->clipName.Copy(entry->name);
}

// The children of a "clipitem": values go to the last event, which only "name" makes.
void ReadXmemlClip(XmemlImport& state, xmlNodePtr clip) {
    for (xmlNodePtr child = XmlFirstChild(clip); child; child = XmlNextSibling(child)) {
        const char* text = XmemlText(child);
        EdlEvent* event = state.lastEvent;
        if (XmemlIs(child, "name")) {
            std::printf("clip name: '%s'\n", text);
            state.lastEvent = state.currentTrack->AddEvent();
            state.made.push_back(state.lastEvent);
        } else if (XmemlIs(child, "duration")) {
            std::printf(" duration: '%s'\n", text);
        } else if (XmemlIs(child, "in")) {
            std::printf(" in: '%s'\n", text);
            if (event) event->sourceIn = EdlTimecode::Count(XmemlNumber(text));
        } else if (XmemlIs(child, "out")) {
            std::printf(" out: '%s'\n", text);
            if (event) event->sourceOut = EdlTimecode::Count(XmemlNumber(text));
        } else if (XmemlIs(child, "start")) {
            std::printf(" start: '%s'\n", text);
            int32_t start = XmemlNumber(text);
            // A clip after a transition starts where the transition starts.
            if (start == -1 && state.pendingStart != -1) {
                start = state.pendingStart;
                state.pendingStart = -1;
            }
            if (event) event->recordIn = EdlTimecode::Count(start);
        } else if (XmemlIs(child, "end")) {
            std::printf(" end: '%s'\n", text);
            if (event) event->recordOut = EdlTimecode::Count(XmemlNumber(text));
        } else if (XmemlIs(child, "pixelaspectratio")) {
            std::printf(" aspect: '%s'\n", text);
        } else if (XmemlIs(child, "file")) {
            XmemlReadFile(state, child);
        }
    }
}

// The children of a video "track".
void ReadXmemlTrack(XmemlImport& state, xmlNodePtr track) {
    for (xmlNodePtr child = XmlFirstChild(track); child; child = XmlNextSibling(child)) {
        if (XmemlIs(child, "transitionitem")) {
            XmemlPrintAttributes(child);
            for (xmlNodePtr item = XmlFirstChild(child); item; item = XmlNextSibling(item)) {
                const char* text = XmemlText(item);
                if (XmemlIs(item, "start")) {
                    std::printf(" start: '%s'\n", text);
                    state.pendingStart = XmemlNumber(text);
                } else if (XmemlIs(item, "end")) {
                    std::printf(" end: '%s'\n", text);
                    state.pendingEnd = XmemlNumber(text);
                    // The clip before the transition runs to its end.
                    if (state.lastEvent) state.lastEvent->recordOut = EdlTimecode::Count(state.pendingEnd);
                }
            }
        } else if (XmemlIs(child, "clipitem")) {
            XmemlPrintAttributes(child);
            ReadXmemlClip(state, child);
        }
    }
}

// The children of a "sequence".
void ReadXmemlSequence(XmemlImport& state, xmlNodePtr sequence) {
    for (xmlNodePtr child = XmlFirstChild(sequence); child; child = XmlNextSibling(child)) {
        if (XmemlIs(child, "name")) {
            std::printf("sequence name: '%s'\n", XmemlText(child));
        } else if (XmemlIs(child, "duration")) {
            std::printf("duration: '%s'\n", XmemlText(child));
        } else if (XmemlIs(child, "timecode")) {
            for (xmlNodePtr item = XmlFirstChild(child); item; item = XmlNextSibling(item)) {
                if (XmemlIs(item, "string"))
                    std::printf(" timecode: '%s'\n", XmemlText(item));
                else if (XmemlIs(item, "frame"))
                    std::printf(" frame: '%s'\n", XmemlText(item));
            }
        } else if (XmemlIs(child, "media")) {
            for (xmlNodePtr video = XmlFirstChild(child); video; video = XmlNextSibling(video)) {
                if (!XmemlIs(video, "video")) continue;
                for (xmlNodePtr track = XmlFirstChild(video); track; track = XmlNextSibling(track)) {
                    if (!XmemlIs(track, "track")) continue;
                    state.currentTrack = state.list->FindOrAddTrack(EdlList::kImportTrackName);
                    ReadXmemlTrack(state, track);
                }
            }
        }
    }
}

// The document, or null when the file is missing, empty, too large or not well-formed. The
// parser expands no entity, loads no external subset and fetches nothing, and keeps libxml2's
// depth and amplification limits.
xmlDocPtr XmemlParse(const char* path) {
    int64_t size = GetFileLength(path);
    if (size <= 0 || size > EdlList::kMaxXmlFileSize) return nullptr;
    char* text = nullptr;
    ReadTextFile(path, &text, false);
    if (!text) return nullptr;
    xmlDocPtr document = XmlParseDoc(text);
    free(text);
    return document;
}

} // namespace

void EdlList::ReadXmeml(const char* path) {
    XmemlImport state;
    state.list = this;
    xmlDocPtr document = XmemlParse(path);
    if (!document) {
        LogPrintf(2, "Failed to parse %s\n", path);
    } else {
        for (xmlNodePtr node = document->children; node; node = node->next) {
            if (!XmemlIs(node, "xmeml")) continue;
            XmemlPrintAttributes(node);
            for (xmlNodePtr sequence = XmlFirstChild(node); sequence; sequence = XmlNextSibling(sequence)) {
                if (!XmemlIs(sequence, "sequence")) continue;
                XmemlPrintAttributes(sequence);
                ReadXmemlSequence(state, sequence);
            }
        }
        XmlFreeDoc(document);
    }
    // The frame counts become timecodes at the list's rate.
    for (EdlEvent* event : state.made) {
        for (EdlTimecode* field : {&event->recordIn, &event->recordOut, &event->sourceIn, &event->sourceOut})
            field->SetFromFrames(field->hours, frameRate);
    }
}
