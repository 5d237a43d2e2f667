// The project document as Lua text: every element of the file becomes the script lines that build
// it again through the object API. Values pass the rules of ProjectLoadValues.h; an element that
// lacks what it needs gives no lines.
#include "orvel/dialogs/XmlAccess.h"
#include "platform/StringUtil.h"
#include "project/document/ItemScript.h"
#include "project/document/ProjectDocument.h"
#include "project/document/ProjectLoadValues.h"
#include "project/document/ProjectLoader.h"

#include <libxml/xmlerror.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using Text = std::optional<std::string>;

// Takes over a string that libxml2 allocated: it is copied, then released with xmlFree, so callers
// never free anything. Null becomes nullopt while an empty string stays a present, empty value.
// That difference matters where only the presence of an attribute is tested.
Text TakeXmlText(char* text) {
    if (!text) return std::nullopt;
    std::string copy = text;
    xmlFree(text);
    return copy;
}

// Nullopt means the attribute is missing. Callers such as MediaClip pass the result of
// XmlFindChild on untested, so node can be null here when an optional element is left out.
Text Attr(xmlNodePtr node, const char* name) {
    return TakeXmlText(XmlGetAttribute(node, name));
}

Text ChildText(xmlNodePtr node, const char* name) {
    return TakeXmlText(XmlGetChildText(node, name));
}

Text Content(xmlNodePtr node) {
    return TakeXmlText(XmlGetContent(node));
}

// The generated names that an item variable must not take over.
const std::set<std::string> kReaderScriptNames = {"rc",     "qin",  "qout",  "plc",
                                                  "layout", "view", "proxy", "pgroup"};

// Builds one script from one document and is then spent, because Translate moves both the text and
// the result out. The element methods append Lua lines to m_Out in file order. What is not script
// text (version, info values, playlists) goes straight into m_Script. The generated code keeps its
// current objects in Lua globals (sub, track, clip, qin, qout and so on), so a line acts on
// whatever the lines before it created last.
class DocumentReader {
public:
    ProjectScript Translate(xmlNodePtr root);

private:
    // Appends the text as it is, so a percent sign needs no escaping here. A call without further
    // arguments picks this overload over the template below.
    void Line(const char* text) { m_Out += text; }
    // Formats are printf formats whose conversions must all be %s, since each argument is a
    // std::string passed as c_str(). The first snprintf only measures, so values of any length fit
    // without being cut. The second needs room for the closing null, which pop_back then takes off
    // again. Text from the file must come in as an argument and not as part of the format, or a
    // percent sign in it would be read as a conversion.
    template <class... Args> void Line(const char* format, const Args&... args) {
        const int length = std::snprintf(nullptr, 0, format, args.c_str()...);
        if (length <= 0) return;
        std::string piece(size_t(length) + 1, '\0');
        std::snprintf(piece.data(), piece.size(), format, args.c_str()...);
        piece.pop_back();
        m_Out += piece;
    }

    // The item variables, one per ItemName (names that map to one variable get "_2", "_3", ...).
    void CollectItems(xmlNodePtr media);
    Text ItemVariable(const std::string& itemName) const;

    void Media(xmlNodePtr media);
    void MediaClip(xmlNodePtr clip);
    void Subs(xmlNodePtr subs);
    void SubClip(xmlNodePtr clip);
    void Version(xmlNodePtr version, bool first);
    void StatusPair(const std::string& index, xmlNodePtr version, const char* key, const char* prevKey,
                    const char* call, const char* prevCall);
    void Render(xmlNodePtr render);
    void Output(xmlNodePtr output);
    void Layouts(xmlNodePtr layouts);
    void Proxy(xmlNodePtr proxy);
    void Info(xmlNodePtr info);
    void Playlists(xmlNodePtr playlists);

    // Lua gives one function at most 262,143 constants, and every item brings several (its
    // variable, file, name and identifier), every clip more: the text of a project of some tens of
    // thousands of items did not compile, and the file was taken for damaged. A long text is cut
    // into functions of kUnitsPerPart items or clips each, called in turn; the variables are
    // globals, so every part sees them. A short text stays as it is.
    static constexpr size_t kUnitsPerPart = 2000;
    // Must run after Info and before m_Out is moved into the result, as it rewrites m_Out and
    // corrects m_Script.infoStart.
    void Split();

    // The script text so far. m_Boundaries, m_PartsStart, m_PartsEnd and m_Script.infoStart are
    // byte offsets into it, so it may only grow at its end until Split has run.
    std::string m_Out;
    std::map<std::string, std::string> m_Variables; // ItemName -> variable
    ProjectScript m_Script;
    // Offsets into m_Out between whole statements: before each item's lines and each clip's.
    std::vector<size_t> m_Boundaries;
    // Where the items begin and where the part that may be cut ends (the info block follows).
    size_t m_PartsStart = 0, m_PartsEnd = 0;
};

// Cuts before every 2000th boundary. With 4500 boundaries the cuts fall at 2000 and 4000 and give
// three functions: from m_PartsStart to boundary 2000, from there to 4000, and from there to
// m_PartsEnd. The head of the script and the info block stay outside the functions. Lines without
// a boundary of their own, such as render queues and layouts, stay in the part they fall into.
void DocumentReader::Split() {
    if (m_Boundaries.size() <= kUnitsPerPart) return;
    // The enclosing "do ... end" keeps the opening parenthesis from starting a statement. Lua
    // would otherwise read it as a call on the expression that ends the line before.
    static constexpr const char* kOpen = "do (function()\n";
    static constexpr const char* kClose = "end)() end\n";
    std::string text;
    // Opening and closing text take 15 + 11 = 26 bytes per part, so 32 bytes for each, with spare
    // parts added, avoid a second allocation.
    text.reserve(m_Out.size() + (m_Boundaries.size() / kUnitsPerPart + 2) * 32);
    text.append(m_Out, 0, m_PartsStart);
    text += kOpen;
    size_t from = m_PartsStart;
    for (size_t i = kUnitsPerPart; i < m_Boundaries.size(); i += kUnitsPerPart) {
        text.append(m_Out, from, m_Boundaries[i] - from);
        text += kClose;
        text += kOpen;
        from = m_Boundaries[i];
    }
    text.append(m_Out, from, m_PartsEnd - from);
    text += kClose;
    // At this point text holds everything up to m_PartsEnd plus the wrappers, so the difference is
    // the number of bytes added: 78 for three parts. The info block moves back by that much, and
    // infoStart has to follow it.
    const size_t shift = text.size() - m_PartsEnd;
    text.append(m_Out, m_PartsEnd, std::string::npos);
    if (m_Script.infoStart != std::string::npos && m_Script.infoStart >= m_PartsEnd)
        m_Script.infoStart += shift;
    m_Out = std::move(text);
}

// Gives out all variables before any line is written, so that clips and versions can look their
// items up by name. When several clips share an ItemName, the first one settles the variable and
// the others use the same one.
void DocumentReader::CollectItems(xmlNodePtr media) {
    std::set<std::string> taken;
    for (xmlNodePtr clip = XmlFirstChild(media); clip; clip = XmlNextSibling(clip)) {
        if (!XmlIsElement(clip, "Clip")) continue;
        const Text itemName = Attr(clip, "ItemName");
        if (!itemName || m_Variables.count(*itemName)) continue;
        std::string variable = LuaItemVariable(itemName->c_str());
        // An item whose variable would be "rc" becomes "item_rc". Without this, the later line "rc
        // = proj:RenderControl()" would overwrite the item.
        if (kReaderScriptNames.count(variable)) variable = "item_" + variable;
        const std::string base = variable;
        // Different item names can map to the same variable. Three that all give "shot" become
        // shot, shot_2 and shot_3. If shot_2 is already taken by another item, the count simply
        // goes on.
        for (int n = 2; taken.count(variable); ++n)
            variable = base + "_" + std::to_string(n);
        taken.insert(variable);
        m_Variables[*itemName] = variable;
    }
}

// Nullopt means that no media clip has this ItemName. SubClip then inserts nil, and Version leaves
// the whole version out.
Text DocumentReader::ItemVariable(const std::string& itemName) const {
    auto found = m_Variables.find(itemName);
    if (found == m_Variables.end()) return std::nullopt;
    return found->second;
}

void DocumentReader::Media(xmlNodePtr media) {
    for (xmlNodePtr clip = XmlFirstChild(media); clip; clip = XmlNextSibling(clip))
        if (XmlIsElement(clip, "Clip")) {
            // Recorded before the item's first line, so a cut never lands inside its "if ... end"
            // block. A clip without an ItemName adds no lines but still counts, which only leaves
            // two equal offsets.
            m_Boundaries.push_back(m_Out.size());
            MediaClip(clip);
        }
}

// Writes the line that loads the item and, behind a check for nil, the lines that set its
// properties. Without an ItemName nothing is written, since there would be no variable to assign.
void DocumentReader::MediaClip(xmlNodePtr clip) {
    const Text itemName = Attr(clip, "ItemName");
    if (!itemName) return;
    // The optional is read unchecked: CollectItems has run over the same clips and has an entry
    // for every ItemName. Calling this method without that pass would read an empty optional.
    const std::string var = *ItemVariable(*itemName);
    const Text fileName = ChildText(clip, "Filename");
    // Filename wins over FilePattern when both are there. The frames argument is added only when
    // it passes as a number.
    if (fileName) {
        const Text frames = ProjectNumber("Frames", Attr(clip, "Frames"));
        if (frames)
            Line("%s = proj:DropFiles( %s, %s )\n", var, ProjectPathLiteral(*fileName), *frames);
        else
            Line("%s = proj:DropFiles( %s )\n", var, ProjectPathLiteral(*fileName));
    } else if (const Text pattern = ChildText(clip, "FilePattern")) {
        Line("%s = proj:DropPattern( %s )\n", var, ProjectPathLiteral(*pattern));
    }
    // Guards the property lines, as a method call on nil would stop the script. The variable is
    // nil when the drop call returned nil. It is also nil when the clip has neither Filename nor
    // FilePattern, because an unassigned Lua global reads as nil, unless an earlier clip with the
    // same ItemName has set it.
    Line("if %s then\n", var);
    if (const Text uuid = Attr(clip, "UUID")) Line("%s:UUID( %s )\n", var, ProjectTextLiteral(*uuid));
    if (xmlNodePtr conversion = XmlFindChild(clip, "Conversion")) {
        const char* names[] = {"Bypass", "BlackLevel", "WhiteLevel", "StockGamma", "ConvGamma"};
        Text values[5];
        // All five values or no line at all, since the arguments are positional and have no
        // defaults here. The lookup stands left of "&& whole" so that every attribute goes through
        // ProjectNumber even after one has failed. Settings below works the same way with three
        // values.
        bool whole = true;
        for (int i = 0; i < 5; ++i)
            whole = (values[i] = ProjectNumber(names[i], Attr(conversion, names[i]))).has_value() && whole;
        if (whole)
            Line("%s:Conversion( %s, %s, %s, %s, %s )\n", var, *values[0], *values[1], *values[2], *values[3],
                 *values[4]);
    }
    if (xmlNodePtr settings = XmlFindChild(clip, "Settings")) {
        const char* names[] = {"AspectX", "AspectY", "Speed"};
        Text values[3];
        bool whole = true;
        for (int i = 0; i < 3; ++i)
            whole = (values[i] = ProjectNumber(names[i], Attr(settings, names[i]))).has_value() && whole;
        if (whole) Line("%s:Settings( %s, %s, %s )\n", var, *values[0], *values[1], *values[2]);
    }
    if (const Text lut = ChildText(XmlFindChild(clip, "LUT"), "Filename"))
        Line("%s:LUT( %s )\n", var, ProjectPathLiteral(*lut));
    // A missing Mode is passed over in silence, while one that ProjectStereoArgs does not accept
    // gives a warning and no line.
    if (const Text mode = Attr(XmlFindChild(clip, "Stereo"), "Mode")) {
        if (const Text args = ProjectStereoArgs(*mode))
            Line("%s:StereoMode(%s)\n", var, *args);
        else
            WarnBadProjectValue("Mode");
    }
    // A clip may have several references. Each needs a file, an index and UseCompRange, or it is
    // skipped. The range is passed on only when both of its ends are good; with just one of them
    // the shorter call is written.
    for (xmlNodePtr reference = XmlFirstChild(clip); reference; reference = XmlNextSibling(reference)) {
        if (!XmlIsElement(reference, "Reference")) continue;
        const Text file = ChildText(reference, "Filename");
        const Text index = ProjectNumber("Index", Attr(reference, "Index"));
        const Text useRange = ProjectNumber("UseCompRange", Attr(reference, "UseCompRange"));
        if (!file || !index || !useRange) continue;
        const Text in = ProjectNumber("CompRangeIn", Attr(reference, "CompRangeIn"));
        const Text out = ProjectNumber("CompRangeOut", Attr(reference, "CompRangeOut"));
        if (in && out)
            Line("%s:RefFilename( %s, %s, %s, %s, %s)\n", var, ProjectPathLiteral(*file), *index, *useRange,
                 *in, *out);
        else
            Line("%s:RefFilename( %s, %s, %s)\n", var, ProjectPathLiteral(*file), *index, *useRange);
    }
    if (const Text audio = ChildText(XmlFindChild(clip, "AudioReference"), "Filename"))
        Line("%s:RefAudioFilename( %s )\n", var, ProjectPathLiteral(*audio));
    // An item without a Name attribute is named after its ItemName, so the name line is written in
    // either case.
    const Text name = Attr(clip, "Name");
    Line("%s:Name( %s )\n", var, ProjectTextLiteral(name ? *name : *itemName));
    // User counts only together with Time; a user without a time gives no line.
    if (xmlNodePtr creation = XmlFindChild(clip, "CreationInfo")) {
        if (const Text time = Attr(creation, "Time")) {
            if (const Text user = Attr(creation, "User"))
                Line("%s:CreationInfo( %s, %s)\n", var, ProjectTextLiteral(*time), ProjectTextLiteral(*user));
            else
                Line("%s:CreationInfo( %s )\n", var, ProjectTextLiteral(*time));
        }
    }
    Line("end\n");
}

// The order of the lines is what expresses the nesting: a track line applies to the sub created
// last, a clip line to the track created last. Moving lines between these loops would attach them
// to another object.
void DocumentReader::Subs(xmlNodePtr subs) {
    for (xmlNodePtr sub = XmlFirstChild(subs); sub; sub = XmlNextSibling(sub)) {
        if (!XmlIsElement(sub, "Sub")) continue;
        if (const Text name = Attr(sub, "Name"))
            Line("sub = proj:SubCreate( %s )\n", ProjectTextLiteral(*name));
        else
            Line("sub = proj:SubCreate()\n");
        if (const Text uuid = Attr(sub, "UUID")) Line("sub:UUID( %s )\n", ProjectTextLiteral(*uuid));
        for (xmlNodePtr track = XmlFirstChild(XmlFindChild(sub, "Tracks")); track;
             track = XmlNextSibling(track)) {
            if (const Text name = Attr(track, "Name"))
                Line("track = sub:TrackCreate( %s )\n", ProjectTextLiteral(*name));
            else
                Line("track = sub:TrackCreate()\n");
            if (const Text uuid = Attr(track, "UUID")) Line("track:UUID( %s )\n", ProjectTextLiteral(*uuid));
            // Presence alone decides and the value is not read, so EditLock="0" locks the track as
            // well. AudioLock in Translate is handled the same way.
            if (Attr(track, "EditLock")) Line("track:Lock( \"edit\", \"slip\" )\n");
            for (xmlNodePtr clip = XmlFirstChild(XmlFindChild(track, "Clips")); clip;
                 clip = XmlNextSibling(clip))
                SubClip(clip);
        }
        if (xmlNodePtr audio = XmlFindChild(sub, "Audio")) {
            if (const Text file = ChildText(audio, "Filename"))
                Line("sub:AudioLoad( %s )\n", ProjectPathLiteral(*file));
            // The slip is written as a quoted Lua string, unlike the other numbers. It does not
            // depend on the file line above and is written even when Filename is missing.
            if (const Text slip = ProjectNumber("Slip", Attr(audio, "Slip")))
                Line("sub:AudioSlip( \"%s\" )\n", *slip);
        }
    }
}

// Inserts one clip into the current track and sets its points, dissolves and versions. A clip
// whose source is unknown still gets its line, with nil as the item, and the lines after it are
// written all the same.
void DocumentReader::SubClip(xmlNodePtr clip) {
    // The item variable; "0" (a clip without a source) stays 0, and a name that is no item's is nil.
    std::string item = "nil";
    if (const Text name = Attr(clip, "Name")) {
        if (*name == "0")
            item = "0";
        else if (const Text variable = ItemVariable(*name))
            item = *variable;
    }
    // Clips count towards the size of a part just like media items. A cut may fall between two
    // clips of one track, which works because "track" is a global and outlives the function that
    // set it.
    m_Boundaries.push_back(m_Out.size());
    Line("clip = track:ItemInsert( %s )\n", item);
    if (const Text uuid = Attr(clip, "UUID")) Line("clip:UUID( %s )\n", ProjectTextLiteral(*uuid));
    if (const Text in = ProjectNumber("InPoint", Attr(clip, "InPoint"))) Line("clip:InPoint( %s )\n", *in);
    if (const Text out = ProjectNumber("OutPoint", Attr(clip, "OutPoint")))
        Line("clip:OutPoint( %s )\n", *out);
    if (xmlNodePtr dissolve = XmlFindChild(clip, "Dissolve")) {
        if (const Text in = ProjectNumber("In", Attr(dissolve, "In")))
            Line("clip:Dissolve( \"in\", %s )\n", *in);
        if (const Text out = ProjectNumber("Out", Attr(dissolve, "Out")))
            Line("clip:Dissolve( \"out\", %s )\n", *out);
    }
    // Only versions with an Index attribute count. The first of them gets no insert line, as it
    // describes the version the inserted clip starts with. It uses up the flag even when its index
    // turns out to be no number and Version writes nothing.
    bool first = true;
    for (xmlNodePtr version = XmlFirstChild(XmlFindChild(clip, "Versions")); version;
         version = XmlNextSibling(version)) {
        if (!XmlIsElement(version, "Version") || !Attr(version, "Index")) continue;
        Version(version, first);
        first = false;
    }
}

// The two formats each take the index and a quoted text. "None" and "(null)" count as no value. A
// status "A" without a previous one sets both to "A". With the previous one stored as "None", only
// the status line is written, because the attribute exists. With status "None" and previous "B",
// only the previous line is written.
void DocumentReader::StatusPair(const std::string& index, xmlNodePtr version, const char* key,
                                const char* prevKey, const char* call, const char* prevCall) {
    auto meaningful = [](const Text& value) { return value && *value != "None" && *value != "(null)"; };
    const Text value = Attr(version, key);
    const Text previous = Attr(version, prevKey);
    if (meaningful(value)) {
        Line(call, index, ProjectTextLiteral(*value));
        if (!previous) Line(prevCall, index, ProjectTextLiteral(*value));
    }
    if (meaningful(previous)) Line(prevCall, index, ProjectTextLiteral(*previous));
}

// Each line addresses the version by its index, so an index that is no number drops the version
// altogether.
void DocumentReader::Version(xmlNodePtr version, bool first) {
    const Text index = ProjectNumber("Index", Attr(version, "Index"));
    if (!index) return;
    // A later version must name a known item, otherwise none of its lines are written. The insert
    // has to come first, because the lines after it refer to the index it creates.
    if (!first) {
        const Text name = Attr(version, "Name");
        const Text variable = name ? ItemVariable(*name) : std::nullopt;
        if (!variable) return;
        Line("clip:VersionInsert( %s, %s )\n", *variable, *index);
    }
    if (const Text uuid = Attr(version, "UUID"))
        Line("clip:VersionUUID( %s, %s )\n", *index, ProjectTextLiteral(*uuid));
    if (const Text in = ProjectNumber("InPoint", Attr(version, "InPoint")))
        Line("clip:VersionInPoint( %s, %s )\n", *index, *in);
    if (const Text frame = ProjectNumber("UserFrame", Attr(version, "UserFrame")))
        Line("clip:VersionUserFrame( %s, %s )\n", *index, *frame);
    StatusPair(*index, version, "Assign", "PrevAssign", "clip:VersionAssign( %s, %s )\n",
               "clip:VersionPrevAssign( %s, %s )\n");
    StatusPair(*index, version, "Status", "PrevStatus", "clip:VersionStatus( %s, %s )\n",
               "clip:VersionPrevStatus( %s, %s )\n");
    // The call takes thirteen positional values, so a missing or bad one is filled in rather than
    // dropped. The offsets and the temperature fall back to 0.0 and the rest to 1.0. With only
    // RedGain present, the list is that value, 0.0, 1.0, then 1.0, 0.0, 1.0 for green and for
    // blue, and 1.0, 0.0, 1.0, 1.0 at the end.
    if (xmlNodePtr colour = XmlFindChild(version, "ColorAdjust")) {
        static const char* const names[13] = {
            "RedGain",    "RedOffset", "RedGamma",   "GreenGain",   "GreenOffset", "GreenGamma", "BlueGain",
            "BlueOffset", "BlueGamma", "Saturation", "Temperature", "Left",        "Right"};
        std::string line = "clip:VersionColorAdjust( " + *index + ", ";
        for (int i = 0; i < 13; ++i) {
            const bool neutralZero = strstr(names[i], "Offset") || !strcmp(names[i], "Temperature");
            const Text value = ProjectNumber(names[i], Attr(colour, names[i]));
            line += value ? *value : (neutralZero ? "0.0" : "1.0");
            if (i < 12) line += ", ";
        }
        m_Out += line + " )\n";
    }
    if (xmlNodePtr stereo = XmlFindChild(version, "StereoAdjust")) {
        static const char* const names[3] = {"ShiftX", "ShiftY", "Zoom"};
        static const char* const defaults[3] = {"0.0", "0.0", "1.0"};
        std::string line = "clip:VersionStereoAdjust( " + *index + ", ";
        for (int i = 0; i < 3; ++i) {
            const Text value = ProjectNumber(names[i], Attr(stereo, names[i]));
            line += value ? *value : defaults[i];
            if (i < 2) line += ", ";
        }
        m_Out += line + " )\n";
    }
    // The argument order is the order of ProjectCropTable, so reordering the table changes what
    // the script passes. A missing corner gets the table's default with up to eight significant
    // digits, so that 1.0 is written as "1" and 0.5 as "0.5".
    if (xmlNodePtr crop = XmlFindChild(version, "Crop")) {
        std::string line = "clip:VersionCrop(" + *index;
        for (const ProjectCropCorner& corner : ProjectCropTable) {
            const Text value = ProjectNumber(corner.attribute, Attr(crop, corner.attribute));
            char fallback[40];
            std::snprintf(fallback, sizeof fallback, "%0.8g", corner.defaultValue);
            line += ", " + (value ? *value : std::string(fallback));
        }
        m_Out += line + " )\n";
    }
    for (xmlNodePtr marker = XmlFirstChild(XmlFindChild(version, "Markers")); marker;
         marker = XmlNextSibling(marker))
        if (const Text frame = ProjectNumber("Frame", Attr(marker, "Frame")))
            Line("clip:VersionMarkerAdd(%s, %s)\n", *index, *frame);
}

// Without a Queues element not even the rc line is written. Queues and outputs that have no name
// are still created, with an empty one.
void DocumentReader::Render(xmlNodePtr render) {
    xmlNodePtr queues = XmlFindChild(render, "Queues");
    if (!queues) return;
    Line("-------Render outs-------\n");
    Line("rc = proj:RenderControl()\n");
    for (xmlNodePtr queue = XmlFirstChild(queues); queue; queue = XmlNextSibling(queue)) {
        if (!XmlIsElement(queue, "Queue")) continue;
        const Text name = Attr(queue, "Name");
        Line("qin = rc:QueueCreate( %s )\n", ProjectTextLiteral(name ? *name : std::string()));
        for (xmlNodePtr output = XmlFirstChild(XmlFindChild(queue, "Outputs")); output;
             output = XmlNextSibling(output))
            if (XmlIsElement(output, "Output")) Output(output);
    }
}

void DocumentReader::Output(xmlNodePtr output) {
    const Text name = Attr(output, "Name");
    Line("qout = qin:OutputCreate( %s )\n", ProjectTextLiteral(name ? *name : std::string()));
    // Both helpers expect a format with exactly one %s and write nothing when the attribute is
    // missing. The first quotes the value as Lua text; the second writes it bare, and only when it
    // passes as a number.
    auto text = [&](const char* attribute, const char* format) {
        if (const Text value = Attr(output, attribute)) Line(format, ProjectTextLiteral(*value));
    };
    auto number = [&](const char* attribute, const char* format) {
        if (const Text value = ProjectNumber(attribute, Attr(output, attribute))) Line(format, *value);
    };
    text("Interface", "qout:Interface( %s )\n");
    text("Format", "qout:Format( %s )\n");
    number("Quality", "qout:Quality( %s )\n");
    number("KeyFrames", "qout:KeyFrames( %s )\n");
    // Width and height are always written, with 0 standing in for a missing or rejected value,
    // whereas the other settings are left out.
    const Text width = ProjectSizeValue("Width", Attr(output, "Width"));
    Line("qout:Width( %s )\n", width ? *width : std::string("0"));
    const Text height = ProjectSizeValue("Height", Attr(output, "Height"));
    Line("qout:Height( %s )\n", height ? *height : std::string("0"));
    number("Bits", "qout:Bits( %s )\n");
    number("Aspect", "qout:Aspect( %s )\n");
    text("RescaleMode", "qout:RescaleMode( %s )\n");
    text("StereoMode", "qout:StereoMode( %s )\n");
    number("FrameRate", "qout:FrameRate( %s )\n");
    if (const Text file = ChildText(output, "Filename"))
        Line("qout:Filename( %s )\n", ProjectPathLiteral(*file));
    number("ProcessAudio", "qout:ProcessAudio(%s)\n");
    // An option is on when its attribute exists, whatever the value. Paint and Loop together give
    // qout:Options( "paint", "loop" ); with none of the four present there is no line.
    if (xmlNodePtr options = XmlFindChild(output, "Options")) {
        static const char* const names[4][2] = {
            {"Paint", "paint"}, {"Comments", "comments"}, {"Timecode", "timecode"}, {"Loop", "loop"}};
        std::string list;
        for (const auto& option : names) {
            if (!Attr(options, option[0])) continue;
            if (!list.empty()) list += ", ";
            list += std::string("\"") + option[1] + "\"";
        }
        if (!list.empty()) m_Out += "qout:Options( " + list + " )\n";
    }
}

// A viewer's position needs both coordinates and the layout's dimensions need all four edges; a
// partial set is left out instead of being filled up. The dimensions line follows the viewers of
// its layout.
void DocumentReader::Layouts(xmlNodePtr layouts) {
    Line("\n\n------- Player layouts -------\n");
    Line("plc = proj:PlayerLayoutControl()\n");
    for (xmlNodePtr layout = XmlFirstChild(layouts); layout; layout = XmlNextSibling(layout)) {
        if (!XmlIsElement(layout, "PlayerLayout")) continue;
        const Text name = Attr(layout, "Name");
        Line("layout = plc:LayoutCreate( %s )\n", ProjectTextLiteral(name ? *name : std::string()));
        for (xmlNodePtr viewer = XmlFirstChild(XmlFindChild(layout, "Viewers")); viewer;
             viewer = XmlNextSibling(viewer)) {
            if (!XmlIsElement(viewer, "Viewer")) continue;
            const Text viewerName = Attr(viewer, "Name");
            Line("view = layout:ViewerCreate( %s )\n",
                 ProjectTextLiteral(viewerName ? *viewerName : std::string()));
            const Text x = ProjectNumber("X", Attr(viewer, "X"));
            const Text y = ProjectNumber("Y", Attr(viewer, "Y"));
            if (x && y) Line("view:Position( %s, %s )\n", *x, *y);
            if (xmlNodePtr source = XmlFindChild(viewer, "SourceReference")) {
                if (const Text sourceName = Attr(source, "Name"))
                    Line("view:SourceReferenceName( %s )\n", ProjectTextLiteral(*sourceName));
                if (const Text offset = ProjectNumber("FrameOffset", Attr(source, "FrameOffset")))
                    Line("view:FrameOffset( %s )\n", *offset);
            }
        }
        if (xmlNodePtr dimensions = XmlFindChild(layout, "Dimensions")) {
            const Text left = ProjectNumber("Left", Attr(dimensions, "Left"));
            const Text top = ProjectNumber("Top", Attr(dimensions, "Top"));
            const Text right = ProjectNumber("Right", Attr(dimensions, "Right"));
            const Text bottom = ProjectNumber("Bottom", Attr(dimensions, "Bottom"));
            if (left && top && right && bottom)
                Line("layout:ViewDimensions( %s, %s, %s, %s )\n", *left, *top, *right, *bottom);
        }
    }
}

void DocumentReader::Proxy(xmlNodePtr proxy) {
    xmlNodePtr groups = XmlFindChild(proxy, "ProxyGroups");
    if (!groups) return;
    Line("-------Proxy settings-------\n");
    Line("proxy = proj:RenderControl()\n");
    for (xmlNodePtr group = XmlFirstChild(groups); group; group = XmlNextSibling(group)) {
        if (!XmlIsElement(group, "ProxyGroup")) continue;
        const Text name = Attr(group, "Name");
        Line("pgroup = proxy:ProxyGroupGet( %s )\n", ProjectTextLiteral(name ? *name : std::string()));
        if (const Text depth = ProjectNumber("PathDepth", Attr(group, "PathDepth")))
            Line("pgroup:ProxyPathDepth( %s )\n", *depth);
        // Written for every group and ahead of its paths, so the paths from the file replace those
        // the group already has. After the adds it would wipe them out again.
        Line("pgroup:ProxyPathClear()\n");
        for (xmlNodePtr path = XmlFirstChild(XmlFindChild(group, "Paths")); path; path = XmlNextSibling(path))
            if (XmlIsElement(path, "Path"))
                if (const Text text = Content(path))
                    Line("pgroup:ProxyPathAdd( %s )\n", ProjectPathLiteral(*text));
    }
}

// Writes the info values as a Lua block comment, which the script ignores when it runs, and keeps
// them in m_Script.info as well. infoStart marks where the block begins, blank lines included.
void DocumentReader::Info(xmlNodePtr info) {
    m_Script.infoStart = m_Out.size();
    Line("\n\n--[[\n");
    // Every value is kept whole for the loader; the comment shows those it can hold.
    auto key = [&](const char* keyText, const Text& value) {
        if (!value) return;
        m_Script.info.emplace_back(keyText, *value);
        // A "]]" inside a value would end the block comment and let the rest run as Lua, hence
        // this test before a value reaches the text. A value that fails it is still in
        // m_Script.info.
        if (!IsProjectInfoValue(*value)) return;
        m_Out += keyText;
        m_Out += "=\"" + *value + "\"\n";
    };
    for (const char* element :
         {"LoadedSub", "LoadedTrack", "HistoryCount", "LUTPath", "GuidePath", "LastSaved"})
        key(element, ChildText(info, element));
    // Reads the entries of one list element. Unnumbered entries all repeat the same key. Numbered
    // ones get a running suffix, so three slots become LUTSLOT1, LUTSLOT2 and LUTSLOT3. An entry
    // without content is skipped before the counter moves and so takes no number.
    auto list = [&](const char* listName, const char* entryName, const char* keyText, bool numbered) {
        int number = 0;
        for (xmlNodePtr entry = XmlFirstChild(XmlFindChild(info, listName)); entry;
             entry = XmlNextSibling(entry)) {
            if (!XmlIsElement(entry, entryName)) continue;
            const Text value = Content(entry);
            if (!value) continue;
            if (!numbered) {
                key(keyText, value);
                continue;
            }
            // Slots are numbered in file order; at most five are read back.
            key((std::string(keyText) + std::to_string(++number)).c_str(), value);
        }
    };
    list("LUTs", "LUT", "LUT", false);
    list("LUTSlots", "LUT", "LUTSLOT", true);
    list("Guides", "Guide", "GUIDE", false);
    list("GuideSlots", "Guide", "GUIDESLOT", true);
    Line("--]]\n");
    Playlists(XmlFindChild(info, "Playlists"));
}

// Playlists become records in m_Script, not script lines. A playlist is taken whole or not at all:
// a missing name, sub or track, or a single bad key, drops it with a warning, and reading goes on
// with the next. One without any keys is accepted.
void DocumentReader::Playlists(xmlNodePtr playlists) {
    for (xmlNodePtr element = XmlFirstChild(playlists); element; element = XmlNextSibling(element)) {
        if (!XmlIsElement(element, "Playlist")) continue;
        ProjectPlaylistRecord record;
        const Text name = Attr(element, "Name");
        const Text sub = Attr(element, "Sub");
        const Text track = Attr(element, "Track");
        bool good = name && sub && track;
        for (xmlNodePtr key = XmlFirstChild(element); good && key; key = XmlNextSibling(key)) {
            if (!XmlIsElement(key, "Key")) continue;
            const Text time = Attr(key, "Time");
            const Text value = Attr(key, "Value");
            // The check has to come before strtod, which returns 0 for text that is no number and
            // would turn a damaged key into a plausible one.
            good = time && value && IsProjectNumber(*time) && IsProjectNumber(*value);
            if (good)
                record.keys.push_back(
                    {std::strtod(time->c_str(), nullptr), std::strtod(value->c_str(), nullptr)});
        }
        if (!good) {
            WarnBadProjectValue("Playlist");
            continue;
        }
        record.name = *name;
        record.sub = *sub;
        record.track = *track;
        m_Script.playlists.push_back(std::move(record));
    }
}

// Fixes the order of the script: project settings, items, subs that refer to the items, then
// render, layouts, proxy and info.
ProjectScript DocumentReader::Translate(xmlNodePtr root) {
    m_Script.kind = ProjectScript::Document;
    // Any other root element gives a result of kind Document with empty text and no version, not a
    // Damaged one.
    if (!XmlIsElement(root, "PlxProj")) return std::move(m_Script);
    m_Script.version = Attr(root, "Version");
    Line("-- Pallex project --\n");
    if (const Text build = Attr(root, "Build"))
        Line("-- Pallex build: '%s' --\n", ProjectCommentText(*build));
    // FindProjectFileVersion searches for this label and the quotes behind it, so the wording here
    // and the search there must change together. The value passes through ProjectCommentText
    // because a line break in it would end the Lua comment.
    if (m_Script.version) Line("-- Project file version: '%s' --\n", ProjectCommentText(*m_Script.version));
    Line("proj = App():Project()\n");
    if (const Text name = Attr(root, "Name")) Line("proj:Name(%s)\n", ProjectTextLiteral(*name));
    if (xmlNodePtr format = XmlFindChild(root, "Format")) {
        for (const char* attribute : {"FPS", "Width", "Height", "FrameHold"})
            if (const Text value = ProjectNumber(attribute, Attr(format, attribute)))
                Line((std::string("proj:") + attribute + "(%s)\n").c_str(), *value);
        // The setter takes a boolean only.
        if (const Text hold = ProjectNumber("HoldPrevious", Attr(format, "HoldPrevious")))
            Line(std::strtod(hold->c_str(), nullptr) != 0 ? "proj:HoldPrevious(true)\n"
                                                          : "proj:HoldPrevious(false)\n");
    }
    xmlNodePtr media = XmlFindChild(root, "Media");
    // Everything before this offset, which includes the line that sets the global "proj", stays
    // ahead of the functions that Split creates.
    m_PartsStart = m_Out.size();
    CollectItems(media);
    Media(media);
    Subs(XmlFindChild(root, "Subs"));
    if (xmlNodePtr render = XmlFindChild(root, "Render")) Render(render);
    if (const Text stereo =
            ProjectNumber("StereoMode", ChildText(XmlFindChild(root, "Player"), "StereoMode")))
        Line("proj:StereoMode(%s)\n", *stereo);
    if (xmlNodePtr layouts = XmlFindChild(root, "PlayerLayouts")) Layouts(layouts);
    if (Attr(root, "AudioLock")) Line("proj:AudioLock( 1 )\n");
    if (xmlNodePtr proxy = XmlFindChild(root, "Proxy")) Proxy(proxy);
    // Has to be taken before Info: the info block must stay outside the functions, and Split moves
    // infoStart only when it lies at or behind this offset.
    m_PartsEnd = m_Out.size();
    if (xmlNodePtr info = XmlFindChild(root, "Info")) Info(info);
    Split();
    m_Script.text = std::move(m_Out);
    return std::move(m_Script);
}

} // namespace

// Uses a fresh reader for every document, since item variables and offsets from an earlier one
// must not carry over. The XML tree is only read and stays with the caller.
ProjectScript TranslateProjectDocument(xmlNodePtr root) {
    DocumentReader reader;
    return reader.Translate(root);
}

// Sorts a file into one of three kinds: a document that parsed without any message is translated,
// damaged XML is reported with a reason, and anything else is handed on as Lua text.
ProjectScript TranslateProjectText(const char* text, size_t length) {
    ProjectScript script;
    // libxml2 keeps the last error of a thread until it is reset. One left over from an earlier
    // parse would make a good document count as damaged.
    xmlResetLastError();
    xmlDocPtr document = XmlParseMemory(text, length, true);
    const xmlError* error = xmlGetLastError();
    // A document that came with an error or warning is refused even though the parser returned a
    // tree, as parts of it may be lost. A document type declaration is refused as well,
    // well-formed or not.
    if (document && !error && !document->intSubset && !document->extSubset) {
        script = TranslateProjectDocument(XmlRootElement(document));
        XmlFreeDoc(document);
        return script;
    }
    // Lua text never begins with "<": such a file is a damaged document, which must not open as an
    // empty project that a later save would write over it.
    size_t first = 0;
    // A UTF-8 byte order mark and leading blanks are skipped only to find the first real
    // character. strchr also matches its own terminator, so null bytes are passed over too. The
    // offset is not used for the Lua text, which is kept from its first byte.
    if (length >= 3 && memcmp(text, "\xEF\xBB\xBF", 3) == 0) first = 3;
    while (first < length && strchr(" \t\r\n", text[first]))
        ++first;
    // Reaching this point with a document means that it was refused above, so it is damaged
    // whatever its first character is. Without a document, the "<" decides.
    if (document || (first < length && text[first] == '<')) {
        script.kind = ProjectScript::Damaged;
        // The document type declaration is named first, even when the parser has left a message as
        // well. That message belongs to libxml2, so it is copied into the result here and not kept
        // as a pointer.
        if (document && (document->intSubset || document->extSubset))
            script.problem = "a document type declaration";
        else if (error && error->message)
            script.problem =
                ProjectCommentText(error->message) + " (line " + std::to_string(error->line) + ")";
        else
            script.problem = "not well-formed";
        XmlFreeDoc(document);
        return script;
    }
    script.kind = ProjectScript::LuaText;
    script.text.assign(text, length);
    return script;
}

// Works on plain text, so it needs no XML or Lua parsing. The copy gives the search functions the
// closing null they rely on. From "Project file version: '1.5' --" it returns "1.5", cut to 99
// characters. Without the label or either quote the result is nullopt, while an empty pair of
// quotes gives an empty string.
std::optional<std::string> FindProjectFileVersion(const char* text, size_t length) {
    const std::string whole(text, length);
    const char* marker = FindNoCase(whole.c_str(), "Project file version:");
    if (!marker) return std::nullopt;
    const char* open = strchr(marker, '\'');
    if (!open) return std::nullopt;
    const char* close = strchr(open + 1, '\'');
    if (!close) return std::nullopt;
    return std::string(open + 1, std::min<size_t>(size_t(close - open - 1), 99));
}

namespace {

// Reads the minor part like decimal places: "1.5" gives 1 and 50, "1.25" gives 1 and 25, "1.05"
// gives 1 and 5. Without the factor of ten, "1.5" would rank below "1.25". With no dot the minor
// part is 0, and text that is no number counts as 0.
void ProjectReaderSplitVersion(const std::string& version, long& major, long& minor) {
    const size_t dot = version.find('.');
    const std::string majorText = version.substr(0, dot);
    const std::string minorText = dot == std::string::npos ? std::string() : version.substr(dot + 1);
    major = std::strtol(majorText.c_str(), nullptr, 10);
    minor = std::strtol(minorText.c_str(), nullptr, 10);
    if (minorText.size() == 1) minor *= 10;
}

} // namespace

// Compares the major numbers first and the minor ones only when those are equal. The same version
// is not newer, and an empty or unreadable one counts as 0.0. Against an own version of "1.25",
// "1.5" is newer (50 > 25) and "1.05" is not.
bool IsProjectVersionNewer(const std::string& version) {
    long major = 0, minor = 0, ownMajor = 0, ownMinor = 0;
    ProjectReaderSplitVersion(version, major, minor);
    ProjectReaderSplitVersion(kProjectFileVersion, ownMajor, ownMinor);
    return major > ownMajor || (major == ownMajor && minor > ownMinor);
}
