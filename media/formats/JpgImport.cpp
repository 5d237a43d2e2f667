/*
 * Decodes JPEG images with libjpeg, either from a memory block in one go or from a file line by
 * line. The memory route builds a decompressor for each call and destroys it before returning,
 * while the file route keeps one alive in the reader between calls. Both pull their bytes through
 * the same source callbacks over a ReadStream and pass the same size check after the header.
 * Mem_Init comes first, then Mem_PreRead, then Read, which uses the sample kind stored by the
 * header pass. ReadScaled and ReadRegionLine need a successful File_Init, share one line counter
 * and cannot go back.
 */
#include "media/formats/JpgImport.h"

#include "media/formats/PixelConvert.h"
#include "media/formats/ScanLineReads.h"
#include "platform/Log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Both the size of the pooled buffer and the most that one refill delivers: a memory image of
// 10000 bytes arrives as 4096, 4096 and 1808.
constexpr size_t kSourceBufferBytes = 4096;

// pub must stay the first member: libjpeg keeps only a pointer to it in cinfo->src, and the
// callbacks cast that pointer back to the whole record.
struct StreamSource {
    jpeg_source_mgr pub;
    ReadStream* stream;
    JOCTET* buffer;
    bool started;
};

void InitSource(j_decompress_ptr cinfo) {
    reinterpret_cast<StreamSource*>(cinfo->src)->started = true;
}

// Bytes left in the stream (memory or file).
uint64_t Remaining(ReadStream* stream) {
    // For a file the C library keeps the position; the position member is moved here only for
    // memory images. A failed ftell counts as nothing left, and the comparison with size keeps the
    // unsigned subtraction from wrapping.
    if (stream->file) {
        long at = std::ftell(stream->file);
        return at < 0 || (uint64_t)at >= stream->size ? 0 : stream->size - (uint64_t)at;
    }
    return stream->position < 0 || (uint64_t)stream->position >= stream->size
               ? 0
               : stream->size - stream->position;
}

// Called when the decoder has used up its bytes. It always answers TRUE with at least one byte in
// the buffer, so decoding never suspends for want of input.
boolean FillInput(j_decompress_ptr cinfo) {
    auto* source = reinterpret_cast<StreamSource*>(cinfo->src);
    ReadStream* stream = source->stream;
    size_t count = 0;
    const JOCTET* bytes = source->buffer;
    if (stream->file) {
        count = std::fread(source->buffer, 1, kSourceBufferBytes, stream->file);
    } else if (stream->data) {
        // A memory image is handed out in place, block by block: no copy.
        count = (size_t)std::min<uint64_t>(kSourceBufferBytes, Remaining(stream));
        // The pointer is taken before the position moves on, so it addresses the block just
        // counted.
        bytes = stream->data + stream->position;
        stream->position += (int64_t)count;
    }
    if (count == 0) {
        // The data has ended: an end-of-image marker lets the decoder finish with what it has.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        // The marker goes into the source's own buffer, since a memory image is only borrowed.
        // Each later call at the end supplies the same two bytes again.
        source->buffer[0] = (JOCTET)0xFF;
        source->buffer[1] = (JOCTET)JPEG_EOI;
        count = 2;
        bytes = source->buffer;
    }
    source->pub.next_input_byte = bytes;
    source->pub.bytes_in_buffer = count;
    return TRUE;
}

// A skip within the buffer only moves the pointer. A longer one uses up the buffer and moves the
// stream by the rest, as FillInput has already advanced it past the buffered bytes: with 100 bytes
// buffered, a skip of 300 moves the stream by 200, or less if it ends sooner.
void SkipInput(j_decompress_ptr cinfo, long count) {
    auto* source = reinterpret_cast<StreamSource*>(cinfo->src);
    if (count <= 0) return;
    if ((size_t)count <= source->pub.bytes_in_buffer) {
        source->pub.next_input_byte += count;
        source->pub.bytes_in_buffer -= (size_t)count;
        return;
    }
    // Past the buffer: move the stream on, never beyond its end.
    uint64_t ahead =
        std::min<uint64_t>((uint64_t)count - source->pub.bytes_in_buffer, Remaining(source->stream));
    ReadStream* stream = source->stream;
    if (stream->file)
        std::fseek(stream->file, (long)ahead, SEEK_CUR);
    else
        stream->position += (int64_t)ahead;
    // An empty buffer makes the decoder call FillInput next, which goes on from the new position
    // or supplies the end marker.
    source->pub.next_input_byte = source->buffer;
    source->pub.bytes_in_buffer = 0;
}

void TermSource(j_decompress_ptr) {}

// The size rule, and for a file decoded scan by scan (progressive, or sequential in several
// scans) the file size against the image: libjpeg keeps a coefficient block for every 8 x 8 block
// of every component and passes over them in each scan, and a Huffman-coded scan spends at least
// one bit on each block it covers. A small file declaring a huge image (the rest "filled" past its
// end) would otherwise cost hundreds of megabytes and seconds. Arithmetic coding can spend less
// than a bit on a block; there only the scan limit of the progress monitor holds.
bool SizeAllowed(j_decompress_ptr cinfo) {
    if (!ImageSizeAllowed(cinfo->image_width, cinfo->image_height, (uint64_t)cinfo->num_components, 8))
        return false;
    // A file with a single scan is decoded without keeping the coefficients of the whole image, so
    // its size is not compared.
    if (!jpeg_has_multiple_scans(cinfo) || cinfo->arith_code) return true;
    int maxH = 1, maxV = 1;
    for (int i = 0; i < cinfo->num_components; ++i) {
        maxH = std::max(maxH, cinfo->comp_info[i].h_samp_factor);
        maxV = std::max(maxV, cinfo->comp_info[i].v_samp_factor);
    }
    uint64_t blocks = 0;
    for (int i = 0; i < cinfo->num_components; ++i) {
        const jpeg_component_info& c = cinfo->comp_info[i];
        // Scales the image width by the component's share of the largest factor and divides by 8,
        // rounding up once. For 1000 x 1000 with halved chroma, luma has (2000 + 15) / 16 = 125
        // columns and each chroma component (1000 + 15) / 16 = 63; with as many rows that makes
        // 15625 + 2 * 3969 = 23563 blocks.
        const uint64_t columns = ((uint64_t)cinfo->image_width * c.h_samp_factor + 8 * maxH - 1) / (8 * maxH);
        const uint64_t rows = ((uint64_t)cinfo->image_height * c.v_samp_factor + 8 * maxV - 1) / (8 * maxV);
        blocks += columns * rows;
    }
    const uint64_t fileBytes = reinterpret_cast<StreamSource*>(cinfo->src)->stream->size;
    // One bit a block, rounded up to bytes: the 23563 blocks above need a file of at least 2946
    // bytes. The size includes the headers, so the test leans towards accepting.
    if ((blocks + 7) / 8 <= fileBytes) return true;
    LogPrintf(2, "ERROR: Jpg: %u x %u needs more data than the file's %llu bytes\n", cinfo->image_width,
              cinfo->image_height, (unsigned long long)fileBytes);
    return false;
}

// Puts the largest horizontal factor into both the low and the high 16 bits: a factor of 2 gives
// 0x00020002.
uint32_t Sampling(j_decompress_ptr cinfo) {
    int most = 0;
    for (int i = 0; i < cinfo->num_components; ++i)
        most = std::max(most, cinfo->comp_info[i].h_samp_factor);
    return (uint32_t)most | ((uint32_t)most << 16);
}

// ---- setjmp frames: plain data only -------------------------------------------------------

struct DecodeJob {
    jpeg_decompress_struct cinfo;
    JpgErrorManager errors;
    jpeg_progress_mgr progress;
    ReadStream* stream;
    // The target and the kind are set only for a full decode; ReadHeader uses neither.
    const PixelBuf* target;
    int32_t kind;
};

// Reads the header with a decompressor of its own (the reader's record may hold the file path's
// live decompressor) and destroys it again.
bool ReadHeader(JPGImport* self, DecodeJob* job) {
    j_decompress_ptr cinfo = &job->cinfo;
    // Armed before the first libjpeg call, because any of them may jump back here. Destroying also
    // works after a creation that failed early, as the memory manager pointer is still null then.
    if (setjmp(job->errors.jump)) {
        jpeg_destroy_decompress(cinfo);
        LogPrintf(1, "WARNING: Jpg PreRead() exception\n");
        return false;
    }
    cinfo->err = JpgErrorsInit(&job->errors, "jpgimport error '%s'\n", "lib_jpg error '%s'\n");
    jpeg_create_decompress(cinfo);
    JpgLimitDecoder(cinfo, &job->progress);
    JpgStreamSource(cinfo, job->stream);
    // The size check needs the header's values, so it comes second, and the reader's fields change
    // only when both succeed. With TRUE, a stream that holds tables but no image is a fatal error
    // and ends in the setjmp branch.
    bool read = jpeg_read_header(cinfo, TRUE) == JPEG_HEADER_OK && SizeAllowed(cinfo);
    if (read) {
        self->width = cinfo->image_width;
        self->height = cinfo->image_height;
        self->channels = (uint16_t)cinfo->num_components;
        self->depth = 8;
        self->kind = kSampleUnsigned;
        self->sampling = Sampling(cinfo);
    }
    // The header pass has consumed part of the stream, which is why the decode that follows opens
    // a stream of its own.
    jpeg_destroy_decompress(cinfo);
    return read;
}

// Whether libjpeg can write the target's own bytes: 8-bit unsigned with three or four channels
// from a colour image, in the target's channel order (the four-channel forms give alpha 0xFF).
J_COLOR_SPACE DirectSpace(const jpeg_decompress_struct& cinfo, const PixelBuf& target) {
    // JCS_UNKNOWN sends the caller through ConvertRow instead. The row test is needed because
    // libjpeg writes its full output width: 100 pixels in four channels take 400 bytes.
    if (target.depth != 8 || target.kind != kSampleUnsigned || cinfo.num_components != 3 ||
        cinfo.out_color_space != JCS_RGB || target.channels < 3 ||
        target.rowBytes < (uint64_t)cinfo.image_width * (uint32_t)target.channels)
        return JCS_UNKNOWN;
    bool blueFirst = (target.layout & kLayoutChannelOrderMask) == kLayoutBlueFirst;
    if (target.channels == 3) return blueFirst ? JCS_EXT_BGR : JCS_EXT_RGB;
    if (target.channels == 4) return blueFirst ? JCS_EXT_BGRA : JCS_EXT_RGBA;
    return JCS_UNKNOWN;
}

// Decodes the whole image from the top line down, either straight into the target or through
// pooled rows and ConvertRow. Only a library failure sets errorFlag; a refused size or a target
// smaller than the image returns with the target untouched.
void Decode(JPGImport* self, DecodeJob* job) {
    j_decompress_ptr cinfo = &job->cinfo;
    if (setjmp(job->errors.jump)) {
        std::printf("jpgimport exception\n");
        std::fflush(stdout);
        jpeg_abort_decompress(cinfo);
        jpeg_destroy_decompress(cinfo);
        self->errorFlag = true;
        return;
    }
    cinfo->err = JpgErrorsInit(&job->errors, "jpgimport error '%s'\n", "lib_jpg error '%s'\n");
    jpeg_create_decompress(cinfo);
    JpgLimitDecoder(cinfo, &job->progress);
    JpgStreamSource(cinfo, job->stream);
    if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK || !SizeAllowed(cinfo)) {
        jpeg_destroy_decompress(cinfo);
        return;
    }
    const PixelBuf* target = job->target;
    J_COLOR_SPACE direct = DirectSpace(*cinfo, *target);
    // Has to happen between the header, which fills in the default colour space, and the start,
    // which fixes the conversion and output_components.
    if (direct != JCS_UNKNOWN) cinfo->out_color_space = direct;
    jpeg_start_decompress(cinfo);
    // The output size is known only after the start. A negative height is ruled out before the
    // cast, since -1 would become 4294967295 and pass.
    if (target->width < cinfo->output_width || target->height < 0 ||
        (uint32_t)target->height < cinfo->output_height) {
        std::printf("jpgimport error: resolution diff\n");
        std::fflush(stdout);
        jpeg_abort_decompress(cinfo);
        jpeg_destroy_decompress(cinfo);
        return;
    }
    // The decoder may prefer to give several lines at once, for instance two when it upsamples and
    // converts in one step; smaller requests would cost it extra copying.
    int batch = std::max(cinfo->rec_outbuf_height, 1);
    // In the direct case only the pointer array is of use, and its entries are overwritten with
    // rows of the target. The pool frees its blocks by its own records, so the replaced pointers
    // do no harm.
    JSAMPARRAY lines = (*cinfo->mem->alloc_sarray)((j_common_ptr)cinfo, JPOOL_IMAGE,
                                                   cinfo->output_width * cinfo->output_components, batch);
    // Describes one pooled line to ConvertRow; only its data pointer changes from line to line.
    PixelBuf row{nullptr, 0, cinfo->output_width, 1, 8, cinfo->output_components, job->kind, kLayoutRedFirst};
    while (cinfo->output_scanline < cinfo->output_height) {
        uint32_t first = cinfo->output_scanline;
        // Pointers past the last line are held at it, so none leaves the target: with 101 lines
        // and a batch of 2, the last pass starts at 100 and both pointers give row 100.
        if (direct != JCS_UNKNOWN) {
            // Straight into the target's rows.
            for (int i = 0; i < batch; ++i)
                lines[i] = static_cast<JSAMPROW>(target->data) +
                           (size_t)std::min<uint32_t>(first + i, cinfo->output_height - 1) * target->rowBytes;
        }
        JDIMENSION got = jpeg_read_scanlines(cinfo, lines, (JDIMENSION)batch);
        // Without a line output_scanline does not advance, and the loop would never end.
        if (got == 0) break;
        if (direct == JCS_UNKNOWN)
            for (JDIMENSION i = 0; i < got; ++i) {
                row.data = lines[i];
                ConvertRow(&row, (int32_t)(first + i), target);
            }
    }
    // If the loop stopped early, libjpeg raises its error for too little data here, which ends in
    // the setjmp branch.
    jpeg_finish_decompress(cinfo);
    jpeg_destroy_decompress(cinfo);
}

// After a library failure on the file path: the decompressor is gone, the reader stays failed.
void FileDecodeFailed(JPGImport* self) {
    std::printf("jpgimport exception\n");
    std::fflush(stdout);
    jpeg_abort_decompress(&self->info);
    jpeg_destroy_decompress(&self->info);
    // Keeps File_Free from destroying the decompressor twice and makes ReadScaled and
    // ReadRegionLine return at once until File_Init succeeds again.
    self->created = false;
    self->errorFlag = true;
}

// Starts the file path's decompressor in the reader's own record.
bool StartFile(JPGImport* self) {
    j_decompress_ptr cinfo = &self->info;
    // This jump target is valid only while StartFile runs. ReadScaledRows and ReadBandRow
    // therefore each set their own before they call libjpeg.
    if (setjmp(self->errors.jump)) {
        FileDecodeFailed(self);
        return false;
    }
    cinfo->err = JpgErrorsInit(&self->errors, "jpgimport error '%s'\n", "lib_jpg error '%s'\n");
    jpeg_create_decompress(cinfo);
    // Set as soon as the decompressor exists, so that File_Free knows there is one to destroy.
    self->created = true;
    JpgLimitDecoder(cinfo, &self->progress);
    JpgStreamSource(cinfo, &self->fileStream);
    if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK || !SizeAllowed(cinfo)) {
        jpeg_destroy_decompress(cinfo);
        self->created = false;
        return false;
    }
    jpeg_start_decompress(cinfo);
    // Allocated after the start because output_width and output_components are settled there; it
    // lives until the decompressor is destroyed.
    self->scanLine = (*cinfo->mem->alloc_sarray)((j_common_ptr)cinfo, JPOOL_IMAGE,
                                                 cinfo->output_width * cinfo->output_components, 1);
    return true;
}

// Reads the next scan line of the file path into the reader's scan line; false once all are read.
bool NextLine(JPGImport* self) {
    j_decompress_ptr cinfo = &self->info;
    // At the end the scan line keeps the last line read, which ReadScaledRows relies on.
    if (cinfo->output_scanline >= cinfo->output_height) return false;
    if (jpeg_read_scanlines(cinfo, self->scanLine, 1) != 1) return false;
    ++self->rowsRead;
    return true;
}

// Plain data only: the vector behind sums belongs to ReadScaled, outside the setjmp frame, so a
// jump skips no destructor.
struct ScaledJob {
    ImagePair* image;
    uint32_t level;
    float* sums; // (output width) x components
};

// Makes each target row from n = 2^level source lines. At level 2 a line of 1000 pixels gives n =
// 4 and 250 output pixels; 1003 pixels also give 250, as the shift drops the remainder.
void ReadScaledRows(JPGImport* self, ScaledJob* job) {
    j_decompress_ptr cinfo = &self->info;
    if (setjmp(self->errors.jump)) {
        FileDecodeFailed(self);
        return;
    }
    const uint32_t n = 1u << job->level;
    const uint32_t components = (uint32_t)cinfo->output_components;
    const uint32_t outWidth = cinfo->output_width >> job->level;
    const PixelBuf& target = job->image->target;
    // Ends when the target is full or the lines are used up. rowsRead carries over between calls,
    // so another call continues further down the image while y starts at 0 again.
    for (int32_t y = 0; y < target.height && self->rowsRead < cinfo->output_height; ++y) {
        std::fill(job->sums, job->sums + (size_t)outWidth * components, 0.0f);
        for (uint32_t k = 0; k < n; ++k) {
            NextLine(self); // past the last line, the last one counts again
            AccumulateScaledLine(self->scanLine[0], n, outWidth, components, job->sums);
        }
        WriteScaledRow(job->sums, n, outWidth, components, target, y);
    }
}

struct BandJob {
    ImagePair* image;
    int32_t row;
    const ImageRegion* region;
};

void ReadBandRow(JPGImport* self, BandJob* job) {
    j_decompress_ptr cinfo = &self->info;
    if (setjmp(self->errors.jump)) {
        FileDecodeFailed(self);
        return;
    }
    while (self->rowsRead < (uint32_t)job->row && NextLine(self)) {
    }
    // A row past the image's last line leaves the target as it is.
    if (!NextLine(self)) return;
    CopyBandLine(self->scanLine[0], cinfo->output_width, (uint32_t)cinfo->output_components,
                 job->image->target, job->row, *job->region);
}

} // namespace

void JpgStreamSource(j_decompress_ptr cinfo, ReadStream* stream) {
    // The permanent pool keeps the record and its buffer until the decompressor is destroyed. That
    // pool exists only after jpeg_create_decompress, so this call has to follow it.
    auto* source = static_cast<StreamSource*>(
        (*cinfo->mem->alloc_small)((j_common_ptr)cinfo, JPOOL_PERMANENT, sizeof(StreamSource)));
    source->buffer = static_cast<JOCTET*>(
        (*cinfo->mem->alloc_small)((j_common_ptr)cinfo, JPOOL_PERMANENT, kSourceBufferBytes));
    source->stream = stream;
    source->started = false;
    source->pub.init_source = InitSource;
    source->pub.fill_input_buffer = FillInput;
    source->pub.skip_input_data = SkipInput;
    source->pub.resync_to_restart = jpeg_resync_to_restart;
    source->pub.term_source = TermSource;
    // Starting empty sends the decoder's first read to FillInput.
    source->pub.bytes_in_buffer = 0;
    source->pub.next_input_byte = nullptr;
    cinfo->src = &source->pub;
}

JPGImport::JPGImport() {
    std::memset(&info, 0, sizeof info);
    std::memset(&errors, 0, sizeof errors);
    std::memset(&progress, 0, sizeof progress);
}

JPGImport::~JPGImport() {
    File_Free();
}

// Keeps only the pointer, so the caller's buffer must stay in place until the last Mem_PreRead or
// Read. The data is not looked at yet.
bool JPGImport::Mem_Init(const char*, const void* buffer, uint64_t size, MetaData* metaData, const char*,
                         orvel::TagList*) {
    MetaDataHold hold(metaData);
    memory = static_cast<const uint8_t*>(buffer);
    memorySize = size;
    return true;
}

bool JPGImport::Mem_PreRead(const char*, MetaData* metaData, const char*, orvel::TagList*) {
    MetaDataHold hold(metaData);
    ReadStream stream;
    stream.OpenMemory(memory, memorySize);
    std::vector<DecodeJob> job(1); // zeroed, off the stack
    job[0].stream = &stream;
    bool read = stream.IsOpen() && ReadHeader(this, job.data());
    formatFlag = 0;
    layout = kLayoutTopFirst | kLayoutBlueFirst;
    return read;
}

bool JPGImport::File_PreRead(const char* fileName, MetaData* metaData, const char*, orvel::TagList*) {
    MetaDataHold hold(metaData);
    ReadStream stream;
    stream.OpenFile(fileName);
    std::vector<DecodeJob> job(1);
    job[0].stream = &stream;
    bool read = stream.IsOpen() && ReadHeader(this, job.data());
    stream.Close();
    return read;
}

void JPGImport::Read(const PixelBuf* target, orvel::TagList*) {
    formatFlag = 0;
    layout = kLayoutTopFirst | kLayoutBlueFirst;
    if (!target || !target->data) return;
    ReadStream stream;
    stream.OpenMemory(memory, memorySize);
    if (!stream.IsOpen()) return;
    std::vector<DecodeJob> job(1); // zeroed, off the stack
    job[0].stream = &stream;
    job[0].target = target;
    job[0].kind = (int32_t)kind;
    Decode(this, job.data());
}

bool JPGImport::File_Init(const char* fileName, MetaData* metaData, const char* key,
                          orvel::TagList* options) {
    MetaDataHold hold(metaData);
    // Ends a former file first, because its decompressor lives in the record that StartFile is
    // about to reuse.
    File_Free();
    // Reads the header with a temporary decompressor to fill in the reader's size fields; the
    // member stream then starts from the top for the decoder that stays.
    if (!File_PreRead(fileName, metaData, key, options)) return false;
    fileStream.OpenFile(fileName);
    if (!fileStream.IsOpen()) return false;
    rowsRead = 0;
    return StartFile(this);
}

void JPGImport::ReadScaled(ImagePair* image, const ImageRegion* region, orvel::TagList*) {
    if (!created || !image || !region || !image->target.data || region->level < 1 || region->level > 15)
        return;
    // The extra element keeps the vector from being empty when the shift leaves no width, as with
    // 5 pixels at level 3.
    std::vector<float> sums((size_t)(info.output_width >> region->level) * info.output_components + 1);
    ScaledJob job{image, (uint32_t)region->level, sums.data()};
    ReadScaledRows(this, &job);
}

void JPGImport::ReadRegionLine(ImagePair* image, int32_t row, const ImageRegion* region, orvel::TagList*) {
    if (!image || !region) return;
    // row counts from the top of the image, not of the region. A row above the region is refused
    // before any line is read, so the decoder keeps its place.
    if (row < region->y) {
        LogPrintf(2, "ERROR: reg->y biggert than y !\n");
        return;
    }
    if (!created || !image->target.data) return;
    BandJob job{image, row, region};
    ReadBandRow(this, &job);
}

// Can be called repeatedly. The decompressor goes before the stream it reads from, and the scan
// line vanishes with the decompressor's pool.
void JPGImport::File_Free() {
    // A failed decode has destroyed the decompressor already.
    if (created) jpeg_destroy_decompress(&info);
    created = false;
    scanLine = nullptr;
    fileStream.Close();
}

// Agrees to any buffer without looking at it; data that is not a JPEG fails in Mem_PreRead.
bool JPGImport::CanReadMemory(const char*, const void*, uint64_t, orvel::TagList*) {
    return true;
}
