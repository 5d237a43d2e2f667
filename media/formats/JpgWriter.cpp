/*
 * Encodes one image as a three-component JPEG into a file or into memory. Open or OpenMemory
 * chooses the destination, Write compresses the whole image into it through a small buffer, and
 * Close finishes the file or hands the collected bytes over as a FileBuffer. Library errors jump
 * back into Encode and come out as false, and the system error of a failed file write is kept for
 * Error.
 */
#include "media/formats/JpgWriter.h"

#include "media/formats/JpgLibrary.h"
#include "platform/Log.h"
#include "RenderDevices/LowLevel2/FileBuffer.h"
#include "script/util/NativePath.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kDestinationBufferBytes = 4096;

// pub must stay first, since libjpeg's pointer to it is cast back to the whole record. Put uses
// output when it is set and memory otherwise.
struct Destination {
    jpeg_destination_mgr pub;
    JOCTET* buffer;
    FILE* output;
    MemWriter* memory;
    int* error; // the system error number of a failed file write
};

bool Put(Destination* destination, size_t count) {
    if (destination->output) {
        // errno is stored right after the failed write, before the error exit prints its message
        // and may change it.
        if (std::fwrite(destination->buffer, 1, count, destination->output) == count) return true;
        *destination->error = errno;
        return false;
    }
    return destination->memory && destination->memory->Write(destination->buffer, count) == count;
}

void InitDestination(j_compress_ptr cinfo) {
    auto* destination = reinterpret_cast<Destination*>(cinfo->dest);
    destination->pub.next_output_byte = destination->buffer;
    destination->pub.free_in_buffer = kDestinationBufferBytes;
}

boolean EmptyOutput(j_compress_ptr cinfo) {
    auto* destination = reinterpret_cast<Destination*>(cinfo->dest);
    // libjpeg calls this with the buffer full and without updating free_in_buffer, so the full
    // size is written whatever that field says.
    if (!Put(destination, kDestinationBufferBytes)) ERREXIT(cinfo, JERR_FILE_WRITE);
    destination->pub.next_output_byte = destination->buffer;
    destination->pub.free_in_buffer = kDestinationBufferBytes;
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
    auto* destination = reinterpret_cast<Destination*>(cinfo->dest);
    // Writes only the used part: with 1000 bytes still free, 3096 go out.
    if (!Put(destination, kDestinationBufferBytes - destination->pub.free_in_buffer))
        ERREXIT(cinfo, JERR_FILE_WRITE);
}

struct EncodeJob {
    jpeg_compress_struct cinfo;
    JpgErrorManager errors;
    const ImageInfo* image;
    uint32_t width, height;
    int32_t quality, mode;
    FILE* output;
    MemWriter* memory;
    // Kept in the job so that Write can still read it after Encode has failed.
    int error;
};

// setjmp frame: plain data only.
bool Encode(EncodeJob* job) {
    j_compress_ptr cinfo = &job->cinfo;
    if (setjmp(job->errors.jump)) {
        jpeg_abort_compress(cinfo);
        jpeg_destroy_compress(cinfo);
        LogPrintf(2, "ERROR: jpg saver\n");
        return false;
    }
    cinfo->err = JpgErrorsInit(&job->errors, "JPGERROR: %s\n", "JPGERROR: %s\n");
    jpeg_create_compress(cinfo);
    auto* destination = static_cast<Destination*>(
        (*cinfo->mem->alloc_small)((j_common_ptr)cinfo, JPOOL_PERMANENT, sizeof(Destination)));
    destination->buffer = static_cast<JOCTET*>(
        (*cinfo->mem->alloc_small)((j_common_ptr)cinfo, JPOOL_PERMANENT, kDestinationBufferBytes));
    destination->output = job->output;
    destination->memory = job->memory;
    destination->error = &job->error;
    destination->pub.init_destination = InitDestination;
    destination->pub.empty_output_buffer = EmptyOutput;
    destination->pub.term_destination = TermDestination;
    cinfo->dest = &destination->pub;

    cinfo->image_width = job->width;
    cinfo->image_height = job->height;
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    // Needs in_color_space set beforehand, and would overwrite the quality and sampling choices if
    // it came after them.
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, job->quality, TRUE);
    cinfo->density_unit = 0;
    // Modes above 1 keep libjpeg's default halved chroma and its standard Huffman tables.
    // Otherwise factors of 1 keep chroma at full resolution, and an extra pass computes Huffman
    // tables for this image.
    if (job->mode > 1) {
        cinfo->optimize_coding = FALSE;
    } else {
        cinfo->optimize_coding = TRUE;
        for (int i = 0; i < cinfo->num_components; ++i) {
            cinfo->comp_info[i].h_samp_factor = 1;
            cinfo->comp_info[i].v_samp_factor = 1;
        }
    }
    jpeg_start_compress(cinfo, TRUE);
    JSAMPARRAY row = (*cinfo->mem->alloc_sarray)((j_common_ptr)cinfo, JPOOL_IMAGE, job->width * 3, 1);
    const ImageInfo* image = job->image;
    const bool redFirst = (image->layout & kLayoutRedFirst) != 0;
    // With four 8-bit channels step is 4, so the fourth byte of each pixel is passed over.
    const size_t step = (size_t)(image->depth / 8) * image->channels;
    const uint8_t* source = static_cast<const uint8_t*>(image->data);
    while (cinfo->next_scanline < cinfo->image_height) {
        // Lines are found through rowBytes, so padding is skipped; a source larger than the
        // writer's size is cut at the right and the bottom.
        const uint8_t* pixel = source + (size_t)cinfo->next_scanline * (size_t)image->rowBytes;
        JSAMPLE* out = row[0];
        for (uint32_t x = 0; x < job->width; ++x, pixel += step, out += 3) {
            out[0] = pixel[redFirst ? 0 : 2];
            out[1] = pixel[1];
            out[2] = pixel[redFirst ? 2 : 0];
        }
        // The destination never suspends, so each call takes its line and next_scanline advances.
        jpeg_write_scanlines(cinfo, row, 1);
    }
    // Flushes the last bytes through TermDestination; a failed write there still ends in the
    // setjmp branch.
    jpeg_finish_compress(cinfo);
    jpeg_destroy_compress(cinfo);
    return true;
}

} // namespace

JpgWriter::JpgWriter(const FormatWriterSettings& settings)
    : name(settings.name ? settings.name : ""), width(settings.width), height(settings.height),
      quality(settings.quality), mode(settings.mode) {}

// Closes a file for which Close was not called; after Close output is null.
JpgWriter::~JpgWriter() {
    if (output) std::fclose(output);
}

bool JpgWriter::Open(int* error) {
    output = CreateOutputStream(name);
    if (!output && error) *error = errno;
    return output != nullptr;
}

bool JpgWriter::OpenMemory(FileBuffer** resultPointer) {
    // Only stored here and filled in by Close, so the caller's pointer variable must live until
    // then.
    result = resultPointer;
    memory = std::make_unique<MemWriter>();
    return memory->data != nullptr;
}

bool JpgWriter::Write(const ImageInfo* image) {
    if (!output && !memory) return false;
    // The source must hold the writer's size, with at least three bytes a pixel.
    size_t step = image ? (size_t)(image->depth / 8) * image->channels : 0;
    // The last pixel needs just its three colour bytes: 10 pixels with a step of 4 need 9 * 4 + 3
    // = 39 bytes a line.
    if (!image || !image->data || image->width < width || image->height < height || step < 3 ||
        image->rowBytes < 0 || (uint64_t)image->rowBytes < (uint64_t)(width ? width - 1 : 0) * step + 3 ||
        width == 0 || height == 0) {
        LogPrintf(2, "ERROR: jpg saver\n");
        return false;
    }
    std::vector<EncodeJob> job(1); // zeroed, off the stack
    job[0].image = image;
    job[0].width = width;
    job[0].height = height;
    job[0].quality = quality;
    job[0].mode = mode;
    job[0].output = output;
    job[0].memory = memory.get();
    const bool written = Encode(job.data());
    if (job[0].error) NoteError(job[0].error);
    return written;
}

void JpgWriter::Close() {
    CloseFile(output);
    // Hands over whatever was collected without regard to Write's answer, which the caller has to
    // check itself. If no buffer can be allocated, the result is null.
    if (memory && result) {
        FileBuffer* buffer = FileBuffer::Alloc(memory->size);
        if (buffer && memory->size) std::memcpy(buffer->GetData(), memory->data, memory->size);
        *result = buffer;
    }
    // With the memory gone, a second Close leaves the handed-over result alone.
    memory.reset();
}

std::unique_ptr<FormatWriter> NewJpgFileWriter(const FormatWriterSettings& settings) {
    FormatWriterSettings file = settings;
    // Files always get full-resolution chroma and computed Huffman tables, whatever mode was asked
    // for; memory writers keep the caller's mode.
    file.mode = 1;
    return std::make_unique<JpgWriter>(file);
}

std::unique_ptr<FormatWriter> NewJpgMemoryWriter(const FormatWriterSettings& settings) {
    return std::make_unique<JpgWriter>(settings);
}
