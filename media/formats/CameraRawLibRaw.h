#pragma once
// The built-in camera-raw development back end on LibRaw, answering the eleven operations of
// CameraRawSdk.h. It decodes what LibRaw knows (DNG and many camera raws).
//
// No GPU (the count is 0); blocks come from the heap, each with its own LibRaw state; a format id
// means LibRaw opened the block. Image information: 5 (the info size), 1 and 2 (the developed
// size, not rotated), 3 (0) and 65543 (pixel aspect 1 / 1) that the reader requires, 196609 (make and model),
// 196612 (lens), 131073 (time stamp as text), 393223 (ISO), 327681 (focal length x 10), 327683 (aperture as a
// pair of 16-bit values), 393217 (mode 0) and 393218 (shutter as a pair of 16-bit values). Any other id, or a
// value the frame lacks, fails. Development: unpack, then develop to 16-bit RGB without automatic
// brightening.
#include "media/formats/CameraRawSdk.h"

const CrmEntryPoints* LibRawEntryPoints();
