/*
 * Gives JPEG decoding and encoding one way to fail, and decoding its bounds. A fatal error prints
 * a line and jumps to the point stored in the error record, so the caller must have called setjmp
 * on it before using libjpeg. Too many scans end in the same jump.
 */
#include "media/formats/JpgLibrary.h"

#include <cstdio>

namespace {

// A real progressive file has about ten scans; hundreds only come from crafted ones, and each
// scan can mean a pass over the whole image.
constexpr int kMaxScans = 256;
constexpr long kMaxDecoderMemory = 512L * 1024 * 1024;

void PrintMessage(j_common_ptr cinfo, const char* format) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    std::printf(format, text);
    std::fflush(stdout);
}

void ErrorExit(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<JpgErrorManager*>(cinfo->err);
    // The monitor raises this error without setting a libjpeg message code, so the text is
    // supplied here.
    if (errors->scanLimitHit) {
        std::printf(errors->fatalFormat, "too many scans");
        std::fflush(stdout);
    } else {
        PrintMessage(cinfo, errors->fatalFormat);
    }
    longjmp(errors->jump, 1);
}

void OutputMessage(j_common_ptr cinfo) {
    PrintMessage(cinfo, reinterpret_cast<JpgErrorManager*>(cinfo->err)->messageFormat);
}

void Progress(j_common_ptr cinfo) {
    // Only a decompressor has input_scan_number; the cast below depends on this test.
    if (!cinfo->is_decompressor) return;
    auto* decompressor = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (decompressor->input_scan_number > kMaxScans) {
        reinterpret_cast<JpgErrorManager*>(cinfo->err)->scanLimitHit = true;
        (*cinfo->err->error_exit)(cinfo);
    }
}

} // namespace

jpeg_error_mgr* JpgErrorsInit(JpgErrorManager* errors, const char* fatalFormat, const char* messageFormat) {
    jpeg_error_mgr* pub = jpeg_std_error(&errors->pub);
    pub->error_exit = ErrorExit;
    pub->output_message = OutputMessage;
    errors->fatalFormat = fatalFormat;
    errors->messageFormat = messageFormat;
    errors->scanLimitHit = false;
    return pub;
}

void JpgLimitDecoder(j_decompress_ptr cinfo, jpeg_progress_mgr* monitor) {
    // Must follow jpeg_create_decompress, which creates mem and clears the progress pointer.
    cinfo->mem->max_memory_to_use = kMaxDecoderMemory;
    monitor->progress_monitor = Progress;
    cinfo->progress = monitor;
}
