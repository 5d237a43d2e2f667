// The attribute table of a movie state: applying one (SetStateAttrs, and the requests that take
// attributes with their arguments) and reading the state back (GetStateAttrs).
#include "script/core/MemBlock.h"
#include "vorezevo/Codecs.h"
#include "vorezevo/QTState.h"
#include "vorezevo/QTWorker.h"
#include "vorezevo/VORezevoApp.h"

#include <cstring>

namespace {
// Counts the lookups tried, whether or not a codec was found; read through CodecLookupCount.
std::atomic<uint32_t> s_CodecLookups{0};

struct PixelFormatName {
    const char* name;
    uint32_t format;
};
// The two plain depths stand for themselves, the other formats are four-character codes. Names are
// compared exactly, including case.
constexpr PixelFormatName kPixelFormatNames[] = {
    {"bit24", 24},
    {"bit32", 32},
    {"bit48", FourCC("b48r")},
    {"bit64", FourCC("b64a")},
    {"qt2vuy", FourCC("2vuy")},
    {"qtv210", FourCC("v210")},
    {"qtv410", FourCC("v410")},
};

// Each key is read with the field's value as default: a missing key or one of another kind
// changes nothing.
void ReadInteger(const ScriptVal& attrs, const char* key, int32_t& field) {
    field = static_cast<int32_t>(attrs.FindKeyConst(key).ToInteger(field));
}
void ReadBoolean(const ScriptVal& attrs, const char* key, bool& field) {
    field = attrs.FindKeyConst(key).ToBoolean(field);
}
void ReadNumber(const ScriptVal& attrs, const char* key, double& field) {
    field = attrs.FindKeyConst(key).ToNumber(field);
}

// Selects the listed codec of the identifier (the last match wins), through the worker.
void LookUpCodec(QT_Msg& state, const char* id) {
    s_CodecLookups.fetch_add(1);
    // The state itself is the message, so RunSync overwrites its code, reply port and result; it
    // must not be queued elsewhere at this time. Never call this on the worker thread, which would
    // wait for its own answer.
    QTWorker& worker = ProcessQTWorker();
    // SelectCodec runs on the calling thread, after the worker has answered and before "QTDC" is
    // posted. "QTDC" follows even when "QTGC" failed; with no worker serving, both calls return at
    // once and nothing is selected.
    if (worker.RunSync(state, QTCode("QTGC"))) SelectCodec(state, id);
    worker.RunSync(state, QTCode("QTDC"));
}

// Wraps a 32-bit code as a function value. The constructor takes the payload by address, hence the
// 64-bit local: code 32 becomes 0x0000000000000020.
ScriptVal FunctionValue(uint32_t code) {
    const uint64_t payload = code; // zero-extended
    return ScriptVal(SVT_Function, &payload);
}
} // namespace

uint32_t CodecLookupCount() {
    return s_CodecLookups.load();
}

// Answers 0 for a null or unknown name, so 0 means no known format: "bit24" gives 24, "Bit24"
// gives 0.
uint32_t PixelFormatFromName(const char* name) {
    for (const PixelFormatName& entry : kPixelFormatNames)
        if (name && std::strcmp(name, entry.name) == 0) return entry.format;
    return 0;
}

// Changes only what the table names, apart from the pixel format, which is worked out anew each
// time. A value that is no table leaves the state untouched. A CodecID makes the call wait for the
// worker.
void ApplyStateAttrs(QT_Msg& state, const ScriptVal& attrs) {
    if (!attrs.IsTable()) return;
    ReadInteger(attrs, "use_vidtrack_num", state.videoTrackNum);
    // Codec settings are looked at only together with a CodecID: a table with CodecSettings alone
    // changes neither the codec nor its settings.
    if (const char* id = attrs.FindKeyConst("CodecID").ToString(nullptr)) {
        LookUpCodec(state, id);
        // The settings block under the identifier as given is kept even when no codec matched.
        const ScriptVal& block = attrs.FindKeyConst("CodecSettings").FindKeyConst(id);
        if (attrs.FindKeyConst("CodecSettings").IsTable() && block.IsMemBlock()) {
            const MemBlock bytes = block.ToMemBlock();
            const auto* data = static_cast<const uint8_t*>(bytes.data);
            // Copies the bytes into the state's own vector in place of earlier settings. An empty
            // block still counts as settings present, with size 0.
            state.codecSettings.emplace(data, data + bytes.size);
        }
    }
    ReadInteger(attrs, "KeyRate", state.keyRate);
    ReadBoolean(attrs, "DoDataRate", state.doDataRate);
    ReadInteger(attrs, "DataRate", state.dataRate);
    ReadInteger(attrs, "Quality", state.quality);
    ReadInteger(attrs, "FrameRate", state.frameRate);
    ReadBoolean(attrs, "DoAlpha", state.doAlpha);
    ReadInteger(attrs, "Width", state.width);
    ReadInteger(attrs, "Height", state.height);
    ReadNumber(attrs, "XScale", state.xScale);
    ReadNumber(attrs, "YScale", state.yScale);
    ReadInteger(attrs, "NumChannels", state.numChannels);
    ReadInteger(attrs, "SampleBits", state.sampleBits);
    ReadInteger(attrs, "SampleRate", state.sampleRate);
    ReadInteger(attrs, "separateFields", state.separateFields);
    ReadInteger(attrs, "Primaries", state.primaries);
    ReadInteger(attrs, "Transfer", state.transfer);
    ReadInteger(attrs, "Matrix", state.colorMatrix);
    ReadNumber(attrs, "Gamma", state.gamma);
    // The format is derived from the stored name, which outlives the call. After "bit32", a table
    // holding only Width resets the format to 0 and then finds 32 again; an unknown name leaves it
    // 0.
    state.pixelFormat = 0;
    if (const char* name = attrs.FindKeyConst("PixelFormat").ToString(nullptr))
        state.pixelFormatName = KsID(name, true);
    if (!state.pixelFormatName.IsEmpty())
        state.pixelFormat = PixelFormatFromName(static_cast<const char*>(state.pixelFormatName));
}

// Builds a new table and leaves the state as it is. It is not the mirror of ApplyStateAttrs:
// Quality and KeyRate, for example, are applied but not returned, while NumFrames and Depth are
// only returned.
ScriptVal GetStateAttrTable(const QT_Msg& state) {
    ScriptVal table(SVT_Table);
    table.FindKey("Width") = state.width;
    table.FindKey("Height") = state.height;
    table.FindKey("XScale") = state.xScale;
    table.FindKey("YScale") = state.yScale;
    table.FindKey("NumFrames") = state.numFrames;
    table.FindKey("use_vidtrack_num") = state.videoTrackNum;
    table.FindKey("max_vidtrack_num") = state.videoTrackCount;
    table.FindKey("Rate") = state.rate;
    table.FindKey("CodecID") = state.codecId; // nil when empty
    // Formats go out as function values holding the code, not as the names that ApplyStateAttrs
    // accepts: "bit32" set there comes back as 32.
    table.FindKey("PixelFormat") = FunctionValue(state.pixelFormat);
    table.FindKey("PixMapPixelFormat") = FunctionValue(state.pixMapPixelFormat);
    table.FindKey("Depth") = state.depth;
    table.FindKey("RowModulo") = state.rowModulo;
    // The mapping is reported only while it has a view; a state left with a descriptor but no view
    // gives neither key.
    if (state.mapView) {
        table.FindKey("MapName") = state.mapName.c_str();
        table.FindKey("MapSize") = state.mapSize;
    }
    return table;
}
