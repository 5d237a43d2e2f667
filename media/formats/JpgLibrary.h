#pragma once
// What the JPEG reader and writer share of libjpeg: an error manager whose fatal handler jumps
// back to the operation at hand (libjpeg's error exit must not return), and the bounds that a
// crafted file meets while it decodes.
//
// Frames that call setjmp hold no C++ object with a destructor, change no local they read after
// the jump, and no C++ exception ever passes libjpeg's frames.
#include <cstdio>
#include <csetjmp>

#include <jerror.h>
#include <jpeglib.h>

struct JpgErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
    const char* fatalFormat;   // printf format of a fatal message, one %s
    const char* messageFormat; // printf format of a warning or trace line, one %s
    bool scanLimitHit;         // the progress monitor stopped a decode with too many scans
};

// Sets up the manager as cinfo's error manager with the two formats.
jpeg_error_mgr* JpgErrorsInit(JpgErrorManager* errors, const char* fatalFormat, const char* messageFormat);

// Decoder bounds: the memory manager's limit and a progress monitor that stops a progressive
// file after a fixed number of scans. The monitor record must live as long as the decoder.
void JpgLimitDecoder(j_decompress_ptr cinfo, jpeg_progress_mgr* monitor);
