#pragma once
// Whole reads and writes on descriptors of the file layer, retried across signals and short
// transfers.
#include <cstdint>

// Reads up to n bytes; fewer only at the end of the file or on an error. Returns the count.
int64_t ReadFull(int fd, char* into, int64_t n);
// Writes all n bytes; false on an error or when nothing more can be written.
bool WriteFull(int fd, const char* from, uint64_t n);
// Opens an existing regular file (path internal or native, resolved case-insensitively) for
// reading, close-on-exec; -1 for a folder or anything missing. *size receives its size.
int OpenRegular(const char* path, int64_t* size);
