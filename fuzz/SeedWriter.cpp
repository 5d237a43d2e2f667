// Writes the seed corpora of the harnesses whose formats the program itself writes, each with the
// program's own writer: image files, colour decision and stereo adjust lists, chat files, value
// files in the XML form, value texts, values in the wire form, comps, movie-server frames,
// ".plxmeta" files and crash dumps. The committed seeds were made by it (fuzz/README.md); run it again after
// a writer changes:
//   fuzz_write_seeds <the source tree's fuzz folder>
#include "farm/CompWriters.h"
#include "media/formats/ImageTypes.h"
#include "media/formats/ImageWriter.h"
#include "media/movies/MovieServerClient.h"
#include "orvel/base/ScriptValXml.h"
#include "orvel/dialogs/ListFiles.h"
#include "project/document/ProjectChat.h"
#include "script/core/ScriptVal.h"
#include "script/crash/ExceptionHandler.h"

#include <ImfRgbaFile.h>
#include <half.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Root of every seed path. main sets it from its one argument before the first writer runs.
std::string g_Fuzz;

// Makes the harness's folder as a side effect, so a caller can hand the result straight to code
// that opens the file. With "cdl" and "grade.cdl" the result is g_Fuzz + "/cdl/seeds/grade.cdl". A
// folder that already exists is fine; one that cannot be made throws.
std::string SeedPath(const std::string& harness, const std::string& name) {
    const std::string folder = g_Fuzz + "/" + harness + "/seeds";
    std::filesystem::create_directories(folder);
    return folder + "/" + name;
}

// The length comes from the string, so zero bytes inside a binary seed are kept. An older seed of
// the same name is replaced.
void WriteSeed(const std::string& harness, const std::string& name, const std::string& bytes) {
    std::ofstream(SeedPath(harness, name), std::ios::binary) << bytes;
}

// Hands the result back, so a caller may stop on a failure, as WriteCrashDump does when the
// handler does not load. The other callers only report it and go on to the next seed.
bool Check(bool written, const std::string& what) {
    if (!written) std::fprintf(stderr, "ERROR: %s was not written\n", what.c_str());
    return written;
}

void WriteImages() {
    const struct {
        const char* harness;
        int32_t type;
        const char* extension;
    } formats[] = {{"image_jpeg", kImageJpeg, ".jpg"}, {"image_tiff", kImageTiff, ".tif"},
                   {"image_dpx", kImageDpx, ".dpx"},   {"image_tga", kImageTga, ".tga"},
                   {"image_png", kImagePng, ".png"},   {"image_exr", kImageExr, ".exr"},
                   {"image_sgi", kImageSgi, ".sgi"},   {"image_raw", kImageRaw, ".raw"},
                   {"image_msk", kImageMsk, ".msk"}};
    for (const auto& format : formats) {
        const FormatWriterMakers* makers = FindFormatWriterMakers(format.type);
        // A format without a file writer gets no seed from this loop.
        if (!makers || !makers->file) continue;
        for (int32_t channels : {3, 4}) {
            const uint32_t width = 5, height = 3;
            // The DPX writer takes the render's frames: four half-float samples a pixel. The others
            // take 8-bit samples.
            const bool halfFloat = format.type == kImageDpx;
            if (halfFloat && channels != 4) continue;
            const int32_t depth = halfFloat ? 16 : 8;
            // Rows are packed without padding: 5 x 3 x 3 x 1 = 45 bytes for 8-bit RGB, 5 x 3 x 4 x
            // 2 = 120 for the half-float frame.
            std::vector<uint8_t> pixels(width * height * channels * (depth / 8));
            // The cast wraps modulo 256 (i = 7 gives 259, stored as 3). As 37 is odd, no byte
            // value repeats within 256 bytes.
            for (size_t i = 0; i < pixels.size(); ++i)
                pixels[i] = uint8_t(i * 37);
            // Replaces the byte pattern, which read as half floats could hold NaNs or infinities.
            // The samples climb from 0 to 1 in steps of 1/16 and start again at i = 17.
            if (halfFloat)
                for (size_t i = 0; i < pixels.size() / 2; ++i) {
                    const half value(float(i % 17) / 16.0f);
                    const uint16_t bits = value.bits();
                    std::memcpy(pixels.data() + 2 * i, &bits, 2);
                }
            // The number in the name is the bits per pixel: rgb24 and rgb32 for 8-bit samples,
            // rgb64 for four half floats.
            const std::string path =
                SeedPath(format.harness, "rgb" + std::to_string(channels * depth) + format.extension);
            FormatWriterSettings settings;
            settings.name = path.c_str();
            settings.width = width;
            settings.height = height;
            settings.channels = channels;
            settings.bits = depth;
            settings.mode = 1;
            std::unique_ptr<FormatWriter> writer = makers->file(settings);
            ImageInfo image;
            image.data = pixels.data();
            image.rowBytes = int32_t(width * channels * (depth / 8));
            image.width = width;
            image.height = height;
            image.depth = uint32_t(depth);
            image.channels = uint16_t(channels);
            image.kind = uint32_t(halfFloat ? kSampleHalf : kSampleUnsigned);
            // The order matters: Write runs only after Open succeeded. On failure the file is
            // removed, so that no partial image stays among the seeds, and the loop goes on;
            // removing a file that was never created is no error.
            if (!writer || !writer->Open(nullptr) || !writer->Write(&image)) {
                std::filesystem::remove(path);
                std::fprintf(stderr, "no %d-channel seed for %s\n", channels, format.harness);
            }
            if (writer) writer->Close();
        }
    }
}

void WriteLists() {
    // Fewer numbers than kCdlValueCount would leave the rest zero; more would not compile.
    const float cdl[kCdlValueCount] = {1.1f, 0.9f, 1.0f, 0.01f, -0.02f, 0, 1, 1, 1.2f, 0.8f, 1, 1, 0.5f};
    Check(WriteCdlFile(SeedPath("cdl", "grade.cdl").c_str(), "shot 10", cdl), "CDL");
    const float sal[kSalValueCount] = {0.5f, -1.25f, 0.01f};
    Check(WriteSalFile(SeedPath("sal", "adjust.sal").c_str(), "stereo", sal), "SAL");
    float scl[kSclValueCount];
    for (int i = 0; i < kSclValueCount; ++i)
        scl[i] = 0.25f * float(i);
    Check(WriteSclFile(SeedPath("scl", "list.scl").c_str(), "stereo list", scl), "SCL");
}

// The lines differ in which fields are filled: all four, the text alone, then text and user. The
// last text holds UTF-8 bytes and the characters that XML must escape.
void WriteChats() {
    std::vector<ChatLine> lines(3);
    lines[0].text = "First note on the plate";
    lines[0].user = "anna";
    lines[0].computer = "ws12";
    lines[0].date = "2024-03-01 10:20:30.123";
    lines[1].text = "A longer line that wraps over several display lines of the card, with words";
    lines[2].text = "\xC3\xA9t\xC3\xA9 <&> \"quoted\"";
    lines[2].user = "b";
    WriteSeed("chat", "three_lines.xml", ChatDocumentText(lines));
}

// One table with a string, a number, a boolean and a nested list. The string needs escaping for
// its quotes and newline, and the list's keys jump from 2 to 7, so it is not a plain sequence.
ScriptVal SampleValue() {
    ScriptVal value(SVT_Table);
    value["Name"] = "plate \"A\"\n";
    value["Frames"] = 101.0;
    value["Stereo"] = true;
    ScriptVal list(SVT_Table);
    list[1.0] = "one";
    list[2.0] = 2.5;
    list[7.0] = false;
    value["List"] = list;
    return value;
}

void WriteValues() {
    const ScriptVal value = SampleValue();
    Check(orvel::SaveScriptValXml(value, SeedPath("value_xml", "table.prefs").c_str(), "Prefs"),
          "value file");
    // Both calls get the same second argument, so that the length fits the text; the extra byte is
    // for the terminating zero, where the seed's text ends. The text also goes to value_xml, whose
    // reader falls back to value text.
    std::vector<char> text(value.ToTextLen(0) + 1);
    value.ToText(text.data(), 0);
    WriteSeed("value_text", "table.txt", text.data());
    WriteSeed("value_xml", "table.txt", text.data());
    // ToPkt moves the cursor past what it writes, so packet itself keeps the start. The seed is
    // built from the whole range because the bytes may include zeros.
    std::vector<uint8_t> packet(value.CalcPktSize());
    uint8_t* cursor = packet.data();
    value.ToPkt(nullptr, cursor);
    WriteSeed("value_packet", "table.bin", std::string(packet.begin(), packet.end()));

    // The keys match the two fields that the plxmeta harness defines, both of type String, hence
    // "3" as text.
    ScriptVal metadata(SVT_Table);
    metadata["Shot"] = "sh010";
    metadata["Take"] = "3";
    Check(orvel::SaveScriptValXml(metadata, SeedPath("plxmeta", "fields.plxmeta").c_str(), "Metadata"),
          "metadata");
}

void WriteComps() {
    ClipCompValues values;
    values.hasClip = true;
    values.clipIn = 10;
    values.clipOut = 40;
    values.mediaLength = 100;
    values.mediaPath = "Shots:\\sh010\\plate.0001.dpx";
    values.compFolder = "Shots:\\sh010\\comp\\";
    values.width = 1920;
    values.height = 1080;
    values.project.name = "show";
    values.project.chatFolder = "Projects:\\show.data\\chat\\";
    WriteSeed("comp", "clip.comp", BuildClipCompText(values));
}

void WriteMovieFrames() {
    // The reply's fields as the frame harness reads them, then the frame as the server fills it.
    const uint32_t width = 4, height = 3;
    std::vector<uint8_t> rgb(width * height * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = uint8_t(i * 11);
    ImageInfo frame;
    frame.data = rgb.data();
    frame.rowBytes = int32_t(width * 3);
    frame.width = width;
    frame.height = height;
    frame.depth = 8;
    frame.channels = 3;
    // The index itself goes into the format field, and the harness looks it up in its own table.
    // Both tables must therefore keep the same order: index 2 must mean "24BG" in each.
    for (uint32_t index = 0; index < 6; ++index) {
        const uint32_t formats[] = {
            24, 32, MovieFourCC("24BG"), MovieFourCC("ABGR"), MovieFourCC("BGRA"), MovieFourCC("RGBA")};
        const int32_t bytesPerPixel = ServerFrameBytesPerPixel(formats[index]);
        if (bytesPerPixel <= 0) continue;
        // Four spare bytes end each row, so the step differs from the pixel width: at 3 bytes per
        // pixel a row is 4 x 3 + 4 = 16 bytes and the frame 48.
        const int64_t rowModulo = int64_t(width) * bytesPerPixel + 4;
        std::vector<uint8_t> pixels(size_t(rowModulo) * height);
        if (!FillServerFrame(frame, formats[index], 8, rowModulo, pixels.data(), pixels.size())) continue;
        // The header is 4 + 8 + 4 + 4 = 20 bytes, copied in the machine's byte order; the harness
        // expects little-endian.
        std::string bytes(20, '\0');
        std::memcpy(bytes.data(), &index, 4);
        std::memcpy(bytes.data() + 4, &rowModulo, 8);
        std::memcpy(bytes.data() + 12, &width, 4);
        std::memcpy(bytes.data() + 16, &height, 4);
        bytes.append(pixels.begin(), pixels.end());
        WriteSeed("movie_frame", "format" + std::to_string(index) + ".bin", bytes);
    }
}

// A dump as the crash handler writes it of another process, a child that only waits, without
// data segments; cut to its first 64 KB (the dump of a writer stopped midway: a whole one is
// megabytes, too large a seed).
void WriteCrashDump() {
    // Set before the handler is loaded, and replacing a value already in the environment.
    setenv("ORVEL_EXCEPTION_FLAGS", "0", 1);
    if (!Check(KsExceptionHandler::LoadDLL(), "crash handler")) return;
    const pid_t child = fork();
    // pause returns after a handled signal, so the loop keeps the child from ever running on into
    // the parent's code.
    if (child == 0) {
        for (;;)
            pause();
    }
    if (child < 0) return;
    // Kept out of the seeds folder, where the regression driver would run it as an input.
    const std::string log = (std::filesystem::temp_directory_path() / "fuzz_seed_dump.log").string();
    Check(KsExceptionHandler::DumpProcess(child, SeedPath("crash_dump", "waiting_child.dmp").c_str(),
                                          log.c_str()),
          "crash dump");
    // Only after the dump, which needs the child alive. waitpid then reaps it, so no zombie is
    // left.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    std::error_code ignored;
    // The error code keeps a missing dump from throwing here. A dump shorter than 65536 bytes
    // would be extended with zeros.
    std::filesystem::resize_file(SeedPath("crash_dump", "waiting_child.dmp"), 64 * 1024, ignored);
    std::filesystem::remove(log);
}

// The still-image formats that the program reads but does not write get seeds from the image
// library's own writer where there is one (OpenEXR).
void WriteExr() {
    const int width = 5, height = 3;
    std::vector<Imf::Rgba> pixels(width * height);
    // Red climbs from 0 to 1.4, past the 1.0 that integer formats stop at, while blue falls from
    // 1.0 to 0.3.
    for (int i = 0; i < width * height; ++i)
        pixels[i] = Imf::Rgba(0.1f * i, 0.5f, 1.0f - 0.05f * i, 1.0f);
    // The same pixels go out compressed and uncompressed. The names differ from those of
    // WriteImages, which shares this folder.
    for (const auto& [name, compression] :
         {std::pair{"rgba_zip.exr", Imf::ZIP_COMPRESSION}, std::pair{"rgba_none.exr", Imf::NO_COMPRESSION}}) {
        Imf::RgbaOutputFile file(
            SeedPath("image_exr", name).c_str(),
            Imf::Header(width, height, 1, Imath::V2f(0, 0), 1, Imf::INCREASING_Y, compression),
            Imf::WRITE_RGBA);
        // The strides count pixels, not bytes. The buffer must be set before writePixels, which
        // takes its lines from it.
        file.setFrameBuffer(pixels.data(), 1, width);
        file.writePixels(height);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <fuzz folder of the source tree>\n", argv[0]);
        return 2;
    }
    g_Fuzz = argv[1];
    WriteImages();
    WriteLists();
    WriteChats();
    WriteValues();
    WriteComps();
    WriteMovieFrames();
    WriteCrashDump();
    WriteExr();
    return 0;
}
