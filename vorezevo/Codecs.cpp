/*
 * Offers the movie codecs that the linked FFmpeg can write and answers the worker's questions
 * about them. Rows live in one constant table; the list, the selection and the info step pass
 * around pointers into it. "QTGC" puts a list in the state, SelectCodec picks a row from it by
 * identifier, "QTCI" copies that row's details into the state, and "QTDC" frees the list.
 */
#include "vorezevo/Codecs.h"

#include "vorezevo/QTState.h"
#include "vorezevo/QTWorker.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

const std::vector<CodecRow>& CodecTable() {
    // Both vectors are function statics, built on the first call and never changed, so a row's
    // address stays valid after any list that names it is gone.
    static const std::vector<uint32_t> rgb = {32, 24};
    static const std::vector<CodecRow> table = {
        {"H.264", FourCC("avc1"), "libx264", nullptr, rgb, kCodecFlagTemporal | kCodecFlagDataRate},
        {"MPEG-4", FourCC("mp4v"), "mpeg4", nullptr, rgb, kCodecFlagTemporal | kCodecFlagDataRate},
        {"JPEG", FourCC("jpeg"), "mjpeg", nullptr, rgb, 0},
        {"PNG", FourCC("png "), "png", nullptr, rgb, 0},
        {"RLE", FourCC("rle "), "qtrle", nullptr, rgb, 0},
        {"YUV 422 8-bit", FourCC("2vuy"), "rawvideo", "uyvy422", {FourCC("2vuy")}, 0},
        {"YUV 422 10-bit", FourCC("v210"), "v210", nullptr, {FourCC("v210")}, 0},
        {"YUV 444 10-bit", FourCC("v410"), "v410", nullptr, {FourCC("v410")}, 0},
        {"DV PAL", FourCC("dvcp"), "dvvideo", nullptr, rgb, 0},
        {"DV NTSC", FourCC("dvc "), "dvvideo", nullptr, rgb, 0},
        {"Uncompressed", FourCC("raw "), "rawvideo", nullptr, rgb, 0},
        {"FFV1", FourCC("FFV1"), "ffv1", nullptr, rgb, 0},
    };
    return table;
}

std::vector<const CodecRow*> AvailableCodecs() {
    std::vector<const CodecRow*> rows;
    // Null when FFmpeg was built without the mov muxer; no codec is offered then.
    const AVOutputFormat* mov = av_guess_format("mov", nullptr, nullptr);
    if (!mov) return rows;
    for (const CodecRow& row : CodecTable()) {
        // The lookup is by encoder name, not codec id, so the H.264 row needs libx264 itself and
        // another H.264 encoder does not stand in. The query must give exactly 1, as a negative
        // answer means the muxer cannot tell.
        const AVCodec* encoder = avcodec_find_encoder_by_name(row.encoder);
        // The mov muxer writes FFV1 (as 'FFV1', with its 'glbl' header) though its tag table
        // does not list it.
        if (encoder && (avformat_query_codec(mov, encoder->id, FF_COMPLIANCE_NORMAL) == 1 ||
                        encoder->id == AV_CODEC_ID_FFV1))
            rows.push_back(&row);
    }
    return rows;
}

std::string FourCCText(uint32_t code) {
    // The highest byte comes first: 0x61766331 gives "avc1".
    return {char(code >> 24), char(code >> 16 & 0xFF), char(code >> 8 & 0xFF), char(code & 0xFF)};
}

std::string CodecIdentifier(const CodecRow& row) {
    // Trailing spaces of the type are kept, so the PNG row is "PNG_png " and matches only with its
    // space.
    return std::string(row.typeName) + "_" + FourCCText(row.type);
}

void SelectCodec(QT_Msg& state, const char* id) {
    if (!state.codecList) return;
    for (const CodecRow* row : *state.codecList)
        if (CodecIdentifier(*row) == id) {
            state.codecId = KsID(id, true);
            // Type and row change together, because CodecInfoStep rejects a row whose type differs
            // from codecType.
            state.codecType = row->type;
            state.codecComponent = row;
        }
}

namespace {
QT_Msg& AsState(KsQTMessage& message) {
    return static_cast<QT_Msg&>(message);
}

void GetCodecListStep(KsQTMessage& message) {
    QT_Msg& state = AsState(message);
    // The state owns its list. The old one is freed first, so asking twice does not leak; the
    // result is true even for an empty list.
    delete state.codecList;
    state.codecList = new std::vector<const CodecRow*>(AvailableCodecs());
    state.result = true;
}

void DisposeCodecListStep(KsQTMessage& message) {
    QT_Msg& state = AsState(message);
    state.result = state.codecList != nullptr;
    delete state.codecList;
    // Cleared so that a second dispose finds no list and reports false instead of freeing twice.
    state.codecList = nullptr;
}

// Reads the selected codec's row: the given one, or for "any codec" the first listed row of the
// type.
void CodecInfoStep(KsQTMessage& message) {
    QT_Msg& state = AsState(message);
    // Cleared first, so the early return below reports failure.
    state.result = false;
    state.hasCodecSettings = false;
    const CodecRow* row = state.codecComponent;
    // The fallback builds a fresh list, so it works without an earlier "QTGC".
    if (!row)
        for (const CodecRow* listed : AvailableCodecs())
            if (listed->type == state.codecType) {
                row = listed;
                break;
            }
    // Also catches a selection that no longer fits: an 'avc1' row with codecType 'jpeg' fails.
    if (!row || row->type != state.codecType) return;
    state.codecInfo = {row->compressFlags, 0};
    state.codecPixelFormats = row->pixelFormats;
    state.result = true;
}

// No codec has a dialog of its own: the deferred reply goes out with the settings unchanged.
void CodecSettingsStep(KsQTMessage& message) {
    AsState(message).result = false;
}
} // namespace

void RegisterCodecCodes(QTWorker& worker) {
    worker.SetCode(QTCode("QTGC"), &GetCodecListStep);
    worker.SetCode(QTCode("QTDC"), &DisposeCodecListStep);
    worker.SetCode(QTCode("QTCI"), &CodecInfoStep);
    worker.SetCode(QTCode("QTCS"), &CodecSettingsStep);
}
