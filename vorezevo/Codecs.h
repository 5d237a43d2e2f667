#pragma once
// The server's codec list: our own table of the movie codecs that FFmpeg can write into a
// QuickTime movie, each with its type name, four-character type, libavcodec encoder, the pixel
// formats it accepts and its compress flags. A row is listed only when its encoder exists and the
// "mov" muxer accepts it. No codec has a settings dialog: a settings block is the text of an
// AVDictionary ("key=value:key=value"), which the writer applies as encoder options.
//
// Threads: the list is built on the worker ("QTGC"); the table itself is constant.
#include <cstdint>
#include <string>
#include <vector>

class QTWorker;
class QT_Msg;

struct CodecRow {
    const char* typeName;
    uint32_t type; // 'avc1'
    const char* encoder;
    const char* pixelFormat;            // the encoder's input format when it must be one, else null
    std::vector<uint32_t> pixelFormats; // the "cpix" list: pixel-format codes the codec accepts
    uint32_t compressFlags;
};

constexpr uint32_t kCodecFlagTemporal = 0x400;
constexpr uint32_t kCodecFlagDataRate = 0x800000;

const std::vector<CodecRow>& CodecTable();
// The rows whose encoder FFmpeg has and the "mov" muxer takes, in table order.
std::vector<const CodecRow*> AvailableCodecs();
// The identifier of a row: type name, "_" and the four characters of the type ("H.264_avc1").
std::string CodecIdentifier(const CodecRow& row);
// The four characters of a framework code in reading order.
std::string FourCCText(uint32_t code);

// Selects every codec of the state's list whose identifier is id, exactly: the last match wins;
// without a match the state keeps its codec.
void SelectCodec(QT_Msg& state, const char* id);

// The worker codes "QTGC", "QTDC", "QTCI" and "QTCS".
void RegisterCodecCodes(QTWorker& worker);
