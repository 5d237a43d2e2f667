// The FFmpeg functions that the movie readers, writers, the movie server and their tests call,
// bound on the first call: the codec libraries bring some fifty encoder and decoder libraries with
// them (x264, x265, aom, dav1d, vpx, ...), which only a process that touches a movie should load.
// Each library is opened by the SONAME that these headers were made for.
#pragma GCC visibility push(hidden)
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/timecode.h>
#include <libswscale/swscale.h>
}
#pragma GCC visibility pop

#include "script/util/LazyLibrary.h"

// Some of these calls are deprecated in the headers, and the result and allocation attributes of
// the declarations do not carry over to the function types: binding them changes neither.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#pragma GCC diagnostic ignored "-Wignored-attributes"

namespace {
// Joins adjacent string literals into one file name at compile time: the name avutil with a major
// of 7 would give libavutil.so.7. The name is quoted exactly as written, while the major is handed
// on to a second macro. That detour is needed because the # operator quotes its argument
// unexpanded; applied here directly, it would put the text LIBAVUTIL_VERSION_MAJOR into the file
// name instead of the number.
#define PLX_FFMPEG_SONAME(name, major) "lib" #name ".so." PLX_FFMPEG_STRINGIFY(major)
// By the time this macro sees x, the version macro has been replaced by its value, so the digits
// are what gets quoted. The value has to be a bare number: parentheses or an expression would be
// copied into the file name as they stand. It may be defined after the macro that uses it, since
// names in a macro body are looked up where the macro is used.
#define PLX_FFMPEG_STRINGIFY(x) #x
// The major comes from the included header, so building against newer headers changes the name
// without an edit here. It must match because callers read and write fields of structures such as
// AVFrame directly, with offsets fixed when they were compiled, and FFmpeg may change those
// layouts from one major to the next. Being constexpr, the pointer is set before any constructor
// of a static object runs.
constexpr const char* kAvUtil = PLX_FFMPEG_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR);
// Each library counts its majors by itself, so the number for libavutil cannot stand in here. The
// codec library itself depends on libavutil and works on frames that callers allocate through the
// bindings above, so both names should come from the headers of one FFmpeg build.
constexpr const char* kAvCodec = PLX_FFMPEG_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR);
// Objects of this library travel on into the codec library: packets filled by av_read_frame go to
// avcodec_send_packet, and a stream's parameters go to avcodec_parameters_to_context. Mixing
// headers of different builds would break that exchange even if each library loaded.
constexpr const char* kAvFormat = PLX_FFMPEG_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR);
// In the lists that follow, each function stands under the library that exports it, which its
// prefix does not tell: av_frame_alloc belongs to libavutil, av_packet_alloc to libavcodec and
// av_read_frame to libavformat. The last number is the function's parameter count, 0 for
// swscale_version and 7 for sws_scale, so a new entry needs both taken from the header that
// declares it.
constexpr const char* kSwScale = PLX_FFMPEG_SONAME(swscale, LIBSWSCALE_VERSION_MAJOR);
} // namespace

// libavutil
LAZY_FUNCTION(kAvUtil, av_buffer_create, 5)
LAZY_FUNCTION(kAvUtil, av_channel_layout_copy, 2)
LAZY_FUNCTION(kAvUtil, av_channel_layout_default, 2)
LAZY_FUNCTION(kAvUtil, av_dict_copy, 3)
LAZY_FUNCTION(kAvUtil, av_dict_count, 1)
LAZY_FUNCTION(kAvUtil, av_dict_free, 1)
LAZY_FUNCTION(kAvUtil, av_dict_get, 4)
LAZY_FUNCTION(kAvUtil, av_dict_parse_string, 5)
LAZY_FUNCTION(kAvUtil, av_dict_set, 4)
LAZY_FUNCTION(kAvUtil, av_dict_set_int, 4)
LAZY_FUNCTION(kAvUtil, av_frame_alloc, 0)
LAZY_FUNCTION(kAvUtil, av_frame_free, 1)
LAZY_FUNCTION(kAvUtil, av_frame_get_buffer, 2)
LAZY_FUNCTION(kAvUtil, av_frame_make_writable, 1)
LAZY_FUNCTION(kAvUtil, av_frame_ref, 2)
LAZY_FUNCTION(kAvUtil, av_frame_unref, 1)
LAZY_FUNCTION(kAvUtil, av_free, 1)
LAZY_FUNCTION(kAvUtil, av_freep, 1)
LAZY_FUNCTION(kAvUtil, av_get_pix_fmt, 1)
LAZY_FUNCTION(kAvUtil, av_get_pix_fmt_name, 1)
LAZY_FUNCTION(kAvUtil, av_image_get_linesize, 3)
LAZY_FUNCTION(kAvUtil, av_log_set_level, 1)
LAZY_FUNCTION(kAvUtil, av_malloc, 1)
LAZY_FUNCTION(kAvUtil, av_mallocz, 1)
LAZY_FUNCTION(kAvUtil, av_opt_set, 4)
LAZY_FUNCTION(kAvUtil, av_opt_set_int, 4)
LAZY_FUNCTION(kAvUtil, av_pix_fmt_desc_get, 1)
LAZY_FUNCTION(kAvUtil, av_rescale, 3)
LAZY_FUNCTION(kAvUtil, av_rescale_q_rnd, 4)
LAZY_FUNCTION(kAvUtil, av_timecode_init_from_string, 4)
LAZY_FUNCTION(kAvUtil, av_timecode_make_string, 3)

// libavcodec
LAZY_FUNCTION(kAvCodec, av_new_packet, 2)
LAZY_FUNCTION(kAvCodec, av_packet_alloc, 0)
LAZY_FUNCTION(kAvCodec, av_packet_free, 1)
LAZY_FUNCTION(kAvCodec, av_packet_rescale_ts, 3)
LAZY_FUNCTION(kAvCodec, av_packet_unref, 1)
LAZY_FUNCTION(kAvCodec, avcodec_alloc_context3, 1)
LAZY_FUNCTION(kAvCodec, avcodec_descriptor_get, 1)
LAZY_FUNCTION(kAvCodec, avcodec_find_best_pix_fmt_of_list, 4)
LAZY_FUNCTION(kAvCodec, avcodec_find_decoder, 1)
LAZY_FUNCTION(kAvCodec, avcodec_find_decoder_by_name, 1)
LAZY_FUNCTION(kAvCodec, avcodec_find_encoder, 1)
LAZY_FUNCTION(kAvCodec, avcodec_find_encoder_by_name, 1)
LAZY_FUNCTION(kAvCodec, avcodec_flush_buffers, 1)
LAZY_FUNCTION(kAvCodec, avcodec_free_context, 1)
LAZY_FUNCTION(kAvCodec, avcodec_open2, 3)
LAZY_FUNCTION(kAvCodec, avcodec_parameters_from_context, 2)
LAZY_FUNCTION(kAvCodec, avcodec_parameters_to_context, 2)
LAZY_FUNCTION(kAvCodec, avcodec_receive_frame, 2)
LAZY_FUNCTION(kAvCodec, avcodec_receive_packet, 2)
LAZY_FUNCTION(kAvCodec, avcodec_send_frame, 2)
LAZY_FUNCTION(kAvCodec, avcodec_send_packet, 2)
LAZY_FUNCTION(kAvCodec, avcodec_version, 0)

// libavformat
LAZY_FUNCTION(kAvFormat, av_codec_get_id, 2)
LAZY_FUNCTION(kAvFormat, av_find_best_stream, 6)
LAZY_FUNCTION(kAvFormat, av_find_input_format, 1)
LAZY_FUNCTION(kAvFormat, av_guess_format, 3)
LAZY_FUNCTION(kAvFormat, av_interleaved_write_frame, 2)
LAZY_FUNCTION(kAvFormat, av_read_frame, 2)
LAZY_FUNCTION(kAvFormat, av_seek_frame, 4)
LAZY_FUNCTION(kAvFormat, av_stream_get_side_data, 3)
LAZY_FUNCTION(kAvFormat, av_stream_new_side_data, 3)
LAZY_FUNCTION(kAvFormat, av_write_frame, 2)
LAZY_FUNCTION(kAvFormat, av_write_trailer, 1)
LAZY_FUNCTION(kAvFormat, avformat_alloc_context, 0)
LAZY_FUNCTION(kAvFormat, avformat_alloc_output_context2, 4)
LAZY_FUNCTION(kAvFormat, avformat_close_input, 1)
LAZY_FUNCTION(kAvFormat, avformat_find_stream_info, 2)
LAZY_FUNCTION(kAvFormat, avformat_free_context, 1)
LAZY_FUNCTION(kAvFormat, avformat_get_riff_video_tags, 0)
LAZY_FUNCTION(kAvFormat, avformat_index_get_entries_count, 1)
LAZY_FUNCTION(kAvFormat, avformat_index_get_entry, 2)
LAZY_FUNCTION(kAvFormat, avformat_new_stream, 2)
LAZY_FUNCTION(kAvFormat, avformat_open_input, 4)
LAZY_FUNCTION(kAvFormat, avformat_query_codec, 3)
LAZY_FUNCTION(kAvFormat, avformat_version, 0)
LAZY_FUNCTION(kAvFormat, avformat_write_header, 2)
LAZY_FUNCTION(kAvFormat, avio_alloc_context, 7)
LAZY_FUNCTION(kAvFormat, avio_closep, 1)
LAZY_FUNCTION(kAvFormat, avio_context_free, 1)
LAZY_FUNCTION(kAvFormat, avio_flush, 1)
LAZY_FUNCTION(kAvFormat, avio_open, 3)
LAZY_FUNCTION(kAvFormat, avio_open2, 5)

// libswscale
LAZY_FUNCTION(kSwScale, sws_alloc_context, 0)
LAZY_FUNCTION(kSwScale, sws_freeContext, 1)
LAZY_FUNCTION(kSwScale, sws_getCachedContext, 11)
LAZY_FUNCTION(kSwScale, sws_getCoefficients, 1)
LAZY_FUNCTION(kSwScale, sws_getColorspaceDetails, 8)
LAZY_FUNCTION(kSwScale, sws_getContext, 10)
LAZY_FUNCTION(kSwScale, sws_init_context, 3)
LAZY_FUNCTION(kSwScale, sws_scale, 7)
LAZY_FUNCTION(kSwScale, sws_scale_frame, 3)
LAZY_FUNCTION(kSwScale, sws_setColorspaceDetails, 8)
LAZY_FUNCTION(kSwScale, swscale_version, 0)
