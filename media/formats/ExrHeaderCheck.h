#pragma once
// ExrHeaderFits: a walk over the headers of an EXR file before OpenEXR reads them. The library
// takes every size in a header on trust: it allocates an attribute's declared size before it reads
// the value, a preview's declared pixels, an offset table for every chunk that the data window or
// "chunkCount" implies, and line buffers as wide as the data window. The walk refuses a file whose
// header asks for more than it can hold: an attribute or a preview larger than the rest of the
// file, a data window beyond the image-size rule (ImageSizeAllowed), more chunks (an offset and a
// chunk's own line and size each) than fit behind the headers, or, when nothing is compressed, more
// pixel bytes than that. It also refuses a header the library would read otherwise than the walk:
// an attribute of a fixed-size type with another size, a channel list that does not end at its
// size, or a string list whose strings run past it. It decodes nothing and keeps no state.
#include <cstddef>
#include <cstdint>
#include <functional>

// Reads n bytes at offset into out; false when they cannot all be read.
using ExrByteSource = std::function<bool(uint64_t offset, void* out, size_t n)>;

// Whether the headers of the file (fileSize bytes, read through read) fit the file. False, with
// one "ERROR: Exr: ..." line, when they do not; a file that is no EXR file at all is left to the
// library's own error.
bool ExrHeaderFits(const ExrByteSource& read, uint64_t fileSize);
