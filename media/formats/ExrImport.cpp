/*
 * Turns EXR images, held in memory or on disk, into pixel rows for a caller and their headers into
 * metadata entries. A pre-read walks the header for size, opens the library on it for a moment and
 * records the layout; an init does the same and then opens an input file that stays open; Read
 * picks channels by name from that layout and decodes through the open file. A filled exr.list
 * means the header was parsed, so a repeated pre-read skips the work until the list is cleared. A
 * channels value of 0 stands for failure: Guarded sets it when the library throws, and the
 * pre-reads answer from it.
 */
#include "media/formats/ExrImport.h"

#include "media/formats/ExrChannelGroups.h"
#include "media/formats/ExrHeaderCheck.h"
#include "media/metadata/MetaData.h"
#include "orvel/base/TagList.h"
#include "platform/Log.h"
#include "RenderDevices/LowLevel2/Streams.h"
#include "script/util/NativePath.h"

#include <Iex.h>
#include <ImfBoxAttribute.h>
#include <ImfChannelList.h>
#include <ImfChannelListAttribute.h>
#include <ImfChromaticitiesAttribute.h>
#include <ImfEnvmapAttribute.h>
#include <ImfFloatAttribute.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfIntAttribute.h>
#include <ImfKeyCodeAttribute.h>
#include <ImfMatrixAttribute.h>
#include <ImfOpaqueAttribute.h>
#include <ImfRationalAttribute.h>
#include <ImfStandardAttributes.h>
#include <ImfStringAttribute.h>
#include <ImfThreading.h>
#include <ImfTimeCodeAttribute.h>
#include <ImfVecAttribute.h>
#include <half.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <sys/stat.h>

// An Imf::IStream over a memory reader2: the library reads memory images through it. A short
// read is the library's input error, so that no decode goes on with bytes that never came.
class FileIStream : public Imf::IStream {
public:
    // Reader and block are borrowed, so both must outlive the stream. A null or empty name is
    // replaced because the library builds its file name string from this argument and puts it into
    // its messages.
    FileIStream(reader2* reader, const void* block, uint64_t size, const char* name)
        : Imf::IStream(name && *name ? name : "Unknown file"), m_Reader(reader),
          m_Block(static_cast<const char*>(block)), m_Size(size) {}

    // True when exactly n bytes came.
    bool read(char c[], int n) override {
        // A negative count must not reach the cast below: -1 would become 2^64 - 1 bytes.
        if (n <= 0) return true;
        if (m_Reader->Read(c, (uint64_t)n) != (uint64_t)n)
            throw IEX_NAMESPACE::InputExc("Early end of file.");
        return true;
    }
    // A seek of 0 from the current position moves nothing and returns where the reader stands;
    // readMemoryMapped relies on the same call.
    uint64_t tellg() override { return m_Reader->Seek(1, 0); }
    // reader2 stops at the end of the block.
    void seekg(uint64_t pos) override { m_Reader->Seek(0, pos); }
    // There is no error state to reset, because failures leave as exceptions.
    void clear() override {}

    // The block itself serves as the mapping: the same bytes without copies.
    bool isMemoryMapped() const override { return m_Block != nullptr; }
    // Hands out the address of the current position and moves the reader past n bytes, as a read
    // would. With a 100-byte block and the reader at 90, n = 10 passes and n = 11 throws. The
    // pointer leads into the caller's block, so it is valid as long as the block is; the
    // const_cast only suits the library's signature.
    char* readMemoryMapped(int n) override {
        const uint64_t at = m_Reader->Seek(1, 0);
        if (n < 0 || (uint64_t)n > m_Size - at) throw IEX_NAMESPACE::InputExc("Early end of file.");
        m_Reader->Seek(0, at + (uint64_t)n);
        return const_cast<char*>(m_Block + at);
    }

private:
    reader2* m_Reader;
    const char* m_Block;
    uint64_t m_Size;
};

// Each object uses the one declared above it: the file reads through the stream and the stream
// through the memory reader. Members are destroyed in reverse order, so keep this order. For a
// file on disk, memory and stream stay null.
struct ExrLayout::Files {
    std::unique_ptr<reader2> memory;
    std::unique_ptr<FileIStream> stream;
    std::unique_ptr<Imf::InputFile> file;
    std::unique_ptr<Imf::FrameBuffer> frameBuffer;
};

// Defined here, not in the header, because the unique_ptr to Files needs the complete type when it
// is destroyed.
ExrLayout::ExrLayout() = default;
ExrLayout::~ExrLayout() = default;

namespace {

// Guards both g_SetUp and g_ThreadCount, so that a thread count set during the first set-up is not
// lost.
std::mutex g_SetupLock;
bool g_SetUp = false;
// The count to use at set-up; it stays 1 unless SetExrThreadCount is called.
int32_t g_ThreadCount = 1;

// Once per process: the library's static set-up, its thread pool and the framework's size limits.
void SetUpLibrary() {
    std::scoped_lock guard(g_SetupLock);
    if (g_SetUp) return;
    Imf::staticInitialize();
    // With 0 the library has no worker threads and decodes on the calling thread.
    Imf::setGlobalThreadCount(std::max(g_ThreadCount, 0));
    // The library checks these limits when it opens a header and throws for a larger data window
    // or tile.
    Imf::Header::setMaxImageSize((int)kMaxImageSide, (int)kMaxImageSide);
    Imf::Header::setMaxTileSize((int)kMaxImageSide, (int)kMaxImageSide);
    // Set last, so that a set-up that throws is tried again by the next reader.
    g_SetUp = true;
}

[[noreturn]] void WrongType() {
    throw IEX_NAMESPACE::TypeExc("Unexpected attribute type.");
}

// Checked downcast: an attribute's name says nothing sure about its type. A file that stores
// "focus" as a string throws here, and the exception fails the whole header parse, not just that
// one entry.
template <class T> const T& As(const Imf::Attribute& attribute) {
    const T* typed = dynamic_cast<const T*>(&attribute);
    if (!typed) WrongType();
    return *typed;
}

// The format must take exactly one int. Text beyond 31 characters is cut.
std::string Printf(const char* format, int value) {
    char text[32];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

// Builds a table with number keys counted from 1: {5, 7} becomes 1 = 5 and 2 = 7.
ScriptVal Table(std::initializer_list<double> values) {
    ScriptVal table(SVT_Table);
    double key = 1;
    for (double v : values)
        table.FindKey(key++) = v;
    return table;
}

// Flattens a square matrix row by row under keys from 1, so m[r][c] has the key r * size + c + 1;
// in a 3 by 3 matrix m[1][0] lands at 4.
template <class M> ScriptVal Matrix(const M& m, int size) {
    ScriptVal table(SVT_Table);
    double key = 1;
    for (int r = 0; r < size; ++r)
        for (int c = 0; c < size; ++c)
            table.FindKey(key++) = (double)m[r][c];
    return table;
}

// An attribute of any other name, by its type.
ScriptVal Generic(const Imf::Attribute& attribute) {
    // The type name stored with the attribute selects the branch, and As then confirms that the
    // object really has that class.
    const std::string type = attribute.typeName();
    if (type == "int") return ScriptVal((int)As<Imf::IntAttribute>(attribute).value());
    if (type == "float") return ScriptVal((double)As<Imf::FloatAttribute>(attribute).value());
    if (type == "string") return ScriptVal(As<Imf::StringAttribute>(attribute).value().c_str());
    if (type == "rational") {
        const Imf::Rational& r = As<Imf::RationalAttribute>(attribute).value();
        // A zero denominator gives 0.0 instead of a division by zero; 1/4 gives 0.25.
        return ScriptVal(r.d ? (double)r.n / (double)r.d : 0.0);
    }
    if (type == "v2i") {
        const auto& v = As<Imf::V2iAttribute>(attribute).value();
        return Table({(double)v.x, (double)v.y});
    }
    if (type == "v2f") {
        const auto& v = As<Imf::V2fAttribute>(attribute).value();
        return Table({v.x, v.y});
    }
    if (type == "v3i") {
        const auto& v = As<Imf::V3iAttribute>(attribute).value();
        return Table({(double)v.x, (double)v.y, (double)v.z});
    }
    if (type == "v3f") {
        const auto& v = As<Imf::V3fAttribute>(attribute).value();
        return Table({v.x, v.y, v.z});
    }
    if (type == "box2i") {
        const auto& b = As<Imf::Box2iAttribute>(attribute).value();
        // The order is min x, min y, max x, max y, with both corners as the file stores them, not
        // a width and height.
        return Table({(double)b.min.x, (double)b.min.y, (double)b.max.x, (double)b.max.y});
    }
    if (type == "box2f") {
        const auto& b = As<Imf::Box2fAttribute>(attribute).value();
        return Table({b.min.x, b.min.y, b.max.x, b.max.y});
    }
    if (type == "m33f") return Matrix(As<Imf::M33fAttribute>(attribute).value(), 3);
    if (type == "m44f") return Matrix(As<Imf::M44fAttribute>(attribute).value(), 4);
    if (type == "bool") {
        // The library has no type of its own for it: an opaque byte.
        const auto* opaque = dynamic_cast<const Imf::OpaqueAttribute*>(&attribute);
        // The size is tested before the byte is read, since an opaque attribute may be empty; an
        // empty one falls through to the text below.
        if (opaque && opaque->dataSize() >= 1) return ScriptVal(opaque->data()[0] != 0);
    }
    // Unknown types still leave an entry, so a script can see that the attribute exists: a
    // "preview" gives "<unsupported type: preview>".
    return ScriptVal(("<unsupported type: " + type + ">").c_str());
}

// The Data entries of the header's attributes.
void FillData(const Imf::Header& header, ScriptVal& data) {
    for (Imf::Header::ConstIterator i = header.begin(); i != header.end(); ++i) {
        const std::string name = i.name();
        const Imf::Attribute& attribute = i.attribute();
        // These get no entry of their own. The UTC offset is worked into the capture date below,
        // and the tile description is recognised by its type, whatever its name.
        if (name == "utcOffset" || name == "dataWindow" || name == "displayWindow" || name == "channels" ||
            name == "compression" || name == "lineOrder" || name == "pixelAspectRatio" ||
            std::strcmp(attribute.typeName(), "tiledesc") == 0)
            continue;
        if (name == "timeCode") {
            const Imf::TimeCode& t = As<Imf::TimeCodeAttribute>(attribute).value();
            char text[32];
            // Two digits for each part: hour 1, minute 2, second 3, frame 4 gives "01:02:03:04".
            std::snprintf(text, sizeof(text), "%02d:%02d:%02d:%02d", t.hours(), t.minutes(), t.seconds(),
                          t.frame());
            data.FindKey("TimeCode") = text;
        } else if (name == "keyCode") {
            const Imf::KeyCode& k = As<Imf::KeyCodeAttribute>(attribute).value();
            // The key code is split into separate entries. The first five are padded text, so that
            // leading zeros survive: a film type of 7 is stored as "07". The two perforation
            // counts stay numbers.
            data.FindKey("ManufacturerID") = Printf("%02d", k.filmMfcCode()).c_str();
            data.FindKey("FilmType") = Printf("%02d", k.filmType()).c_str();
            data.FindKey("OffsetPerfs") = Printf("%02d", k.perfOffset()).c_str();
            data.FindKey("EdgeCount") = Printf("%04d", k.count()).c_str();
            data.FindKey("KeyCode") = Printf("%-6d", k.prefix()).c_str();
            data.FindKey("PerfsPerFrame") = k.perfsPerFrame();
            data.FindKey("PerfsPerCount") = k.perfsPerCount();
        } else if (name == "chromaticities") {
            const Imf::Chromaticities& c = As<Imf::ChromaticitiesAttribute>(attribute).value();
            data.FindKey("WhitePointX") = (double)c.white.x;
            data.FindKey("WhitePointY") = (double)c.white.y;
            data.FindKey("RedChromaX") = (double)c.red.x;
            data.FindKey("RedChromaY") = (double)c.red.y;
            data.FindKey("GreenChromaX") = (double)c.green.x;
            data.FindKey("GreenChromaY") = (double)c.green.y;
            data.FindKey("BlueChromaX") = (double)c.blue.x;
            data.FindKey("BlueChromaY") = (double)c.blue.y;
        } else if (name == "owner") {
            data.FindKey("Creator") = As<Imf::StringAttribute>(attribute).value().c_str();
        } else if (name == "comments") {
            data.FindKey("SlateInfo") = As<Imf::StringAttribute>(attribute).value().c_str();
        } else if (name == "capDate") {
            std::string text = As<Imf::StringAttribute>(attribute).value();
            // Position 10 is the blank between date and time: "2024:01:05 10:20:30" becomes
            // "2024:01:05:10:20:30". Shorter text has no such position and is left alone.
            if (text.size() > 10) text[10] = ':';
            if (Imf::hasUtcOffset(header)) {
                // Whole minutes, rounded to the nearest on either side of UTC.
                const double minutes = (double)Imf::utcOffset(header) / 60.0;
                // The sign is printed for positive values too and separates the offset from the
                // time: 3600 seconds append "+60", -5400 append "-90".
                text += Printf("%+02d", (int)std::lround(minutes));
            }
            data.FindKey("CreationTime") = text.c_str();
        } else if (name == "focus") {
            data.FindKey("Focus") = (double)As<Imf::FloatAttribute>(attribute).value();
        } else if (name == "expTime") {
            data.FindKey("ExposureTime") = (double)As<Imf::FloatAttribute>(attribute).value();
        } else if (name == "aperture" || name == "cameraAperture") {
            // Both names write the same entry, so when a file has both, the one visited later
            // stands.
            data.FindKey("Aperture") = (double)As<Imf::FloatAttribute>(attribute).value();
        } else if (name == "isoSpeed") {
            data.FindKey("IsoSpeed") = (double)As<Imf::FloatAttribute>(attribute).value();
        } else if (name == "envmap") {
            const Imf::Envmap e = As<Imf::EnvmapAttribute>(attribute).value();
            data.FindKey("EnvMap") = e == Imf::ENVMAP_LATLONG ? "Polar"
                                     : e == Imf::ENVMAP_CUBE  ? "Cube"
                                                              : "Unknown";
        } else {
            // Any other attribute keeps its own name as the key and gets a value chosen by its
            // type.
            data.FindKey(name.c_str()) = Generic(attribute);
        }
    }
}

// Header parse steps 1 and 2: the display window's size and the channel list.
void ParseLayout(const Imf::Header& header, ExrLayout& exr) {
    const Imath::Box2i& display = header.displayWindow();
    // Both window corners are inside the image, hence the + 1: 0 to 1919 is 1920 wide. The cast
    // comes before the subtraction because two extreme int corners would overflow an int.
    exr.width = (int64_t)display.max.x - display.min.x + 1;
    exr.height = (int64_t)display.max.y - display.min.y + 1;
    for (Imf::Header::ConstIterator i = header.begin(); i != header.end(); ++i) {
        // The list is found by its type, not by the name "channels".
        if (std::strcmp(i.attribute().typeName(), "chlist") != 0) continue;
        const Imf::ChannelList& list = As<Imf::ChannelListAttribute>(i.attribute()).value();
        for (Imf::ChannelList::ConstIterator c = list.begin(); c != list.end(); ++c) {
            ExrChannel channel;
            channel.name = c.name();
            switch (c.channel().type) {
            case Imf::HALF:
                channel.bits = 16;
                channel.kind = kSampleHalf;
                break;
            case Imf::FLOAT:
                channel.bits = 32;
                channel.kind = kSampleFloat;
                break;
            case Imf::UINT:
                channel.bits = 32;
                channel.kind = kSampleUnsigned;
                break;
            default:
                // A sample type outside the three known ones is kept by its number, so the parse
                // itself does not fail on it.
                channel.bits = (uint32_t)c.channel().type;
                channel.kind = kSampleUnsigned;
                break;
            }
            // Inserting at the front reverses the library's order, which is sorted by name: A, B,
            // G, R becomes R, G, B, A.
            exr.list.insert(exr.list.begin(), channel);
            ++exr.channelCount;
            // The widest channel sets the format for the whole image. Half colour channels beside
            // a 32-bit float "Z" give 32 bits and the float kind, even when Z is never selected.
            exr.maxBits = std::max(exr.maxBits, channel.bits);
            exr.maxKind = std::max(exr.maxKind, channel.kind);
        }
    }
}

} // namespace

// Before the set-up the count is just stored for SetUpLibrary; afterwards the running pool is
// resized. Negative counts become 0.
void SetExrThreadCount(int32_t count) {
    std::scoped_lock guard(g_SetupLock);
    g_ThreadCount = std::max(count, 0);
    if (g_SetUp) Imf::setGlobalThreadCount(g_ThreadCount);
}

EXRImport::EXRImport() {
    // Must come before any file is opened, so that the size limits hold for the first header as
    // well.
    SetUpLibrary();
    // The inits and Read use exr.files without a null test, so it has to exist from here on.
    exr.files = std::make_unique<ExrLayout::Files>();
}

EXRImport::~EXRImport() {
    File_Free();
}

// Steps 3 and 4 of the header parse after the layout was read; with a metadata record, the Data
// table under key. Throws the library's errors.
static void ParseInto(EXRImport* self, const Imf::Header& header, MetaData* metaData, const char* key) {
    ExrLayout& exr = self->exr;
    ParseLayout(header, exr);
    // The 64-bit sizes can be negative, when a window's corners are swapped, or exceed 32 bits;
    // clamping keeps them from wrapping. The size test below works on the unclamped values.
    self->width = (uint32_t)std::clamp<int64_t>(exr.width, 0, UINT32_MAX);
    self->height = (uint32_t)std::clamp<int64_t>(exr.height, 0, UINT32_MAX);
    self->kind = exr.maxKind;
    self->depth = (uint16_t)std::min<uint32_t>(exr.maxBits, UINT16_MAX);
    // Channels counts the slots that Read fills, at most four, while exr.channelCount keeps the
    // file's own number: seven channels in the file give 4 here.
    self->channels = (uint16_t)std::min<uint16_t>(exr.channelCount, 4);
    // A refused size is no exception: zero channels make the pre-read fail, and the metadata is
    // not touched.
    if (exr.width <= 0 || exr.height <= 0 ||
        !ImageSizeAllowed((uint64_t)exr.width, (uint64_t)exr.height, self->channels, self->depth)) {
        self->channels = 0;
        return;
    }
    if (metaData && key) {
        // FillData can throw on an attribute of the wrong type, so the lock is released on both
        // ways out; without the catch it would stay held after the error. Entries written before
        // the throw remain.
        metaData->ObtainLock();
        try {
            FillData(header, *metaData->GetData(key));
        } catch (...) {
            metaData->ReleaseLock();
            throw;
        }
        metaData->ReleaseLock();
    }
}

// Runs a header parse (or any library work) and turns its failures into the console lines; the
// channel count drops to 0 so that the pre-read fails.
template <class Work> static bool Guarded(EXRImport* self, const char* otherError, Work work) {
    // The library's exceptions derive from std::exception and go to the log with their text;
    // anything else prints the caller's fixed line. Clearing the list makes the next pre-read
    // parse the header again. Read uses this wrapper too, so after a failed decode a further Read
    // finds no channels.
    try {
        work();
        return true;
    } catch (const std::exception& e) {
        LogPrintf(2, "ERROR: Exr: %s\n", e.what());
    } catch (...) {
        std::printf("%s", otherError);
        std::fflush(stdout);
    }
    self->channels = 0;
    self->exr.list.clear();
    self->exr.channelCount = 0;
    return false;
}

// The header walk over a memory image or a file, before the library reads either.
static bool HeaderFitsMemory(const void* memory, uint64_t size) {
    const auto* bytes = static_cast<const uint8_t*>(memory);
    return ExrHeaderFits(
        [bytes](uint64_t at, void* out, size_t n) {
            std::memcpy(out, bytes + at, n);
            return true;
        },
        size);
}

static bool HeaderFitsFile(const std::string& path) {
    // The "e" closes the descriptor in any program this process starts.
    FILE* file = std::fopen(path.c_str(), "rbe");
    if (!file) return true; // the library reports the file it cannot open
    struct stat status;
    // The order matters: the size in status is valid only after fstat succeeded. A failed seek or
    // a short read makes the source answer false.
    const bool fits =
        fstat(fileno(file), &status) == 0 && ExrHeaderFits(
                                                 [file](uint64_t at, void* out, size_t n) {
                                                     return fseeko(file, off_t(at), SEEK_SET) == 0 &&
                                                            std::fread(out, 1, n, file) == n;
                                                 },
                                                 uint64_t(status.st_size));
    std::fclose(file);
    return fits;
}

bool EXRImport::Mem_PreRead(const char* name, MetaData* metaData, const char* key, orvel::TagList*) {
    MetaDataHold hold(metaData);
    // Works on the members memory and memorySize, which Mem_Init sets; a direct caller must have
    // set them first.
    if (exr.list.empty() && !HeaderFitsMemory(memory, memorySize)) {
        channels = 0;
        return false;
    }
    if (exr.list.empty()) {
        Guarded(this, "EXR ERROR in PreRead\n", [&] {
            // These three live for the header parse only. The file is declared last and so goes
            // first, while the stream and reader it uses still exist.
            reader2 reader(memory, memorySize, name);
            FileIStream stream(&reader, memory, memorySize, name);
            Imf::InputFile file(stream, Imf::globalThreadCount());
            ParseInto(this, file.header(), metaData, key);
        });
    }
    layout = kLayoutTopFirst | kLayoutBlueFirst;
    // The result of Guarded can be ignored, because every failure above shows up as zero channels.
    return channels != 0;
}

bool EXRImport::Mem_Init(const char* name, const void* buffer, uint64_t size, MetaData* metaData,
                         const char* key, orvel::TagList* options) {
    MetaDataHold hold(metaData);
    // Stored before the pre-read, which reads them. The bytes are not copied: the stream opened
    // below points into the buffer, so the caller must keep it until File_Free or the next init.
    memory = buffer;
    memorySize = size;
    if (!buffer || !Mem_PreRead(name, metaData, key, options)) return false;
    // A library error here leaves no channels: the read that follows finds none.
    Guarded(this, "EXR ERROR in Mem_Init\n", [&] {
        // Built from the bottom up, since each object takes the one before it.
        exr.files->memory = std::make_unique<reader2>(buffer, size, name);
        exr.files->stream = std::make_unique<FileIStream>(exr.files->memory.get(), buffer, size, name);
        exr.files->file = std::make_unique<Imf::InputFile>(*exr.files->stream, Imf::globalThreadCount());
    });
    return true;
}

bool EXRImport::File_PreRead(const char* fileName, MetaData* metaData, const char* key, orvel::TagList*) {
    MetaDataHold hold(metaData);
    std::string path;
    if (!fileName || !ResolveExistingPath(fileName, path)) return false;
    // The walk is skipped together with the parse when the header is already known.
    if (exr.list.empty() && !HeaderFitsFile(path)) {
        channels = 0;
        return false;
    }
    if (exr.list.empty()) {
        Guarded(this, "EXR ERROR in PreRead\n", [&] {
            Imf::InputFile file(path.c_str(), Imf::globalThreadCount());
            ParseInto(this, file.header(), metaData, key);
        });
    }
    return channels != 0;
}

bool EXRImport::File_Init(const char* fileName, MetaData* metaData, const char* key,
                          orvel::TagList* options) {
    MetaDataHold hold(metaData);
    if (!File_PreRead(fileName, metaData, key, options)) return false;
    std::string path;
    // File_PreRead has just resolved the same name, so the answer is not tested again.
    ResolveExistingPath(fileName, path);
    Guarded(this, "EXR ERROR in File_Init\n", [&] {
        // A second opening, because the pre-read's input file was local to it; this one stays for
        // Read.
        exr.files->file = std::make_unique<Imf::InputFile>(path.c_str(), Imf::globalThreadCount());
    });
    return true;
}

void EXRImport::Read(const PixelBuf* target, orvel::TagList* options) {
    if (!target || !target->data || target->channels < 1) return;

    // Steps 1 to 3: the group's names, the eye, and a channel of the file for each slot.
    const bool stereo = options && options->GetInt(kExrStereoTag, 0) == 1;
    // Takes effect only when the stereo option is 1; any eye value other than 0 means right.
    const char* eye = options && options->GetInt(kExrEyeTag, 0) != 0 ? "right" : "left";
    // A default group serves when the current index is out of range or its entry is empty.
    ExrChannelGroup fallback;
    const ExrChannelGroup* group = &fallback;
    const int32_t index = CurrentExrChannelGroup();
    if (index >= 0 && (size_t)index < ExrChannelGroups.size() && ExrChannelGroups[(size_t)index])
        group = ExrChannelGroups[(size_t)index].get();
    // Null text becomes an empty string, because the lookups below build a std::string from it.
    auto text = [](const StrBuf& name) {
        const char* t = name.Text();
        return t ? t : "";
    };
    const char* names[4] = {text(group->red), text(group->green), text(group->blue), text(group->alpha)};
    const ExrChannel* selected[4] = {};
    int found = 0;
    bool alpha = false;
    auto find = [&](const std::string& name) -> const ExrChannel* {
        for (const ExrChannel& c : exr.list)
            if (c.name == name) return &c;
        return nullptr;
    };
    for (int d = 0; d < channels && d < 4; ++d) {
        const ExrChannel* c = nullptr;
        // For the left eye and a group name "R" this looks for "left.R". A file without it falls
        // back to plain "R", so a mono file read as stereo still gives a picture.
        if (stereo) c = find(std::string(eye) + "." + names[d]);
        if (!c) c = find(names[d]);
        if (!c) continue;
        selected[d] = c;
        ++found;
        // Judged by the name of the channel that was picked, in whichever slot it landed.
        if (c->name == "A" || c->name == "left.A" || c->name == "right.A") alpha = true;
    }
    if (found == 0) {
        std::printf("ERROR: no channels found\n");
        std::fflush(stdout);
        return;
    }
    // Null when the init could not open the file or after File_Free.
    Imf::InputFile* file = exr.files->file.get();
    if (!file) return;

    Guarded(this, "EXR ERROR in Read\n", [&] {
        const Imf::Header& header = file->header();
        const Imath::Box2i data = header.dataWindow();
        const Imath::Box2i display = header.displayWindow();
        const int64_t dataWidth = (int64_t)data.max.x - data.min.x + 1;
        const int64_t dataHeight = (int64_t)data.max.y - data.min.y + 1;
        // The rows that both windows share: data 10 to 99 and display 0 to 79 give 10 to 79. When
        // the windows do not meet, the first row lies past the last and nothing is decoded.
        const int firstRow = std::max(data.min.y, display.min.y);
        const int lastRow = std::min(data.max.y, display.max.y);
        const int32_t targetChannels = target->channels;

        // Step 5: the library writes straight into a half target of the image's own size.
        const bool direct = kind == kSampleHalf && dataWidth == (int64_t)target->width &&
                            dataHeight == (int64_t)target->height &&
                            (targetChannels == 3 || targetChannels == 4) && data == display &&
                            target->depth == 16 &&
                            (uint64_t)target->rowBytes >= (uint64_t)dataWidth * targetChannels * 2;
        auto frameBuffer = std::make_unique<Imf::FrameBuffer>();
        std::vector<uint16_t> buffer;
        if (direct) {
            const size_t xStride = (size_t)targetChannels * 2;
            // Slot d starts 2 * d bytes into each pixel, so blue (d = 2) is at byte 4. Make takes
            // the address of the data window's first pixel and does the shift for a window that
            // does not start at 0.
            for (int d = 0; d < targetChannels && d < 4; ++d)
                if (selected[d])
                    frameBuffer->insert(selected[d]->name,
                                        Imf::Slice::Make(Imf::HALF, static_cast<char*>(target->data) + 2 * d,
                                                         data, xStride, target->rowBytes, 1, 1, 0.0));
            // Without an alpha channel, the file's "A" (or 1.0) fills the slot after the found
            // ones, when the target has that slot.
            if (!alpha && found < targetChannels)
                frameBuffer->insert("A",
                                    Imf::Slice::Make(Imf::HALF, static_cast<char*>(target->data) + 2 * found,
                                                     data, xStride, target->rowBytes, 1, 1, 1.0));
        } else {
            // The header parse tested the display window; the buffer is sized by the data window,
            // which may be larger, so it needs its own test. A refusal leaves the target as it
            // was.
            if (!ImageSizeAllowed((uint64_t)dataWidth, (uint64_t)dataHeight, channels, 16)) return;
            // One 16-bit sample per slot, for the whole data window. Slots without a channel keep
            // the zero.
            buffer.assign((size_t)((uint64_t)dataWidth * (uint64_t)dataHeight * channels), 0);
            const size_t xStride = (size_t)channels * 2;
            for (int d = 0; d < channels; ++d)
                if (selected[d])
                    frameBuffer->insert(selected[d]->name,
                                        Imf::Slice::Make(Imf::HALF, buffer.data() + d, data, xStride,
                                                         xStride * (size_t)dataWidth, 1, 1, 0.0));
        }
        file->setFrameBuffer(*frameBuffer);
        exr.files->frameBuffer = std::move(frameBuffer);
        if (firstRow <= lastRow) file->readPixels(firstRow, lastRow);
        if (direct || kind == kSampleUnsigned) return;

        // Step 9: display-window rows and columns into the target, zeros outside the data
        // window, clamped to the target's size.
        const uint32_t sample = kind == kSampleHalf ? 2 : 4;
        // The buffer holds halves whatever the file's type; for a float image each sample is
        // widened during the copy, so a target pixel of 4 channels takes 16 bytes instead of 8.
        const uint64_t pixelBytes = (uint64_t)targetChannels * sample;
        const int64_t displayWidth = (int64_t)display.max.x - display.min.x + 1;
        const int64_t columns = std::min<int64_t>(displayWidth, target->width);
        const int64_t rows = std::min<int64_t>(exr.height, target->height);
        // The row is cut at the target's width and at its row length. With 80 columns of 16 bytes
        // and rows of 1024 bytes the limit is 1024, so 64 pixels are written.
        const uint64_t rowLimit = std::min<uint64_t>((uint64_t)columns * pixelBytes, target->rowBytes);
        const int64_t pixelsInRow = (int64_t)(rowLimit / pixelBytes);
        for (int64_t k = 0; k < rows; ++k) {
            uint8_t* out = static_cast<uint8_t*>(target->data) + (size_t)k * target->rowBytes;
            // Cleared before the window test, so that rows outside the data window, margins and
            // slots without a channel end up zero.
            std::memset(out, 0, (size_t)rowLimit);
            const int64_t y = display.min.y + k;
            if (y < data.min.y || y > data.max.y || data.max.x < display.min.x || data.min.x > display.max.x)
                continue;
            // Buffer rows count from the data window's top, target rows from the display window's:
            // with data.min.y = 10 and display.min.y = 0, target row 12 comes from buffer row 2.
            const uint16_t* line = buffer.data() + (size_t)((y - data.min.y) * dataWidth * channels);
            const int64_t x0 = std::max(data.min.x, display.min.x), x1 = std::min(data.max.x, display.max.x);
            for (int64_t x = x0; x <= x1; ++x) {
                const int64_t column = x - display.min.x;
                // Columns rise with x, so the rest of the row would not fit either.
                if (column >= pixelsInRow) break;
                uint8_t* pixel = out + (size_t)column * pixelBytes;
                const uint16_t* in = line + (size_t)(x - data.min.x) * channels;
                // The smaller channel count wins: a three-channel image in a four-channel target
                // leaves the fourth sample at zero.
                for (int d = 0; d < channels && d < targetChannels; ++d) {
                    if (!selected[d]) continue;
                    if (sample == 2) {
                        std::memcpy(pixel + 2 * d, &in[d], 2);
                    } else {
                        half h;
                        // The stored bits are taken as a half as they are, not converted as a
                        // number. The copy by memcpy puts no alignment demand on the target.
                        h.setBits(in[d]);
                        const float f = h;
                        std::memcpy(pixel + 4 * d, &f, 4);
                    }
                }
            }
        }
    });
}

void EXRImport::ReadLine(ImagePair* image, int32_t, orvel::TagList* options) {
    // Each call decodes the entire image again, so one call per image is enough.
    if (image) Read(&image->target, options);
}

void EXRImport::File_Free() {
    // The input file goes before the stream and the stream before the memory reader, since each
    // uses the next. The Files object itself stays, so the reader can be initialised again.
    if (exr.files) {
        exr.files->frameBuffer.reset();
        exr.files->file.reset();
        exr.files->stream.reset();
        exr.files->memory.reset();
    }
    // An empty list is what makes the next pre-read walk and parse a header; without this it would
    // answer for the old image.
    exr.list.clear();
    exr.channelCount = 0;
}

bool EXRImport::CanReadMemory(const char*, const void*, uint64_t, orvel::TagList*) {
    // No bytes are looked at: data that is not EXR is turned down later, by the pre-read.
    return true;
}
