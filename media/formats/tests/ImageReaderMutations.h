#pragma once
// The mutation loop of every image reader: each mutant of the seed fixtures goes through the
// memory pre-read, and when that succeeds through the memory decode into a target sized from the
// header (at most 4096 x 4096), then through the file path: the file pre-read, and region reads
// of the whole image, at level 1 and of a band. The sanitizer build runs it with the tests.
#include "script/testing/MutationLoop.h"

#include <cstdint>
#include <vector>

struct ImageMutationOptions {
    MutationLoopOptions loop;
    int32_t type = 0;                // image type code of the reader
    const char* extension = nullptr; // file name extension of that type (".png")
};

void RunImageReaderMutations(const ImageMutationOptions& options, const std::vector<MutationBytes>& fixtures);

// Runs one image (a fixture or a mutant) through every path; answers whether the memory
// pre-read accepted it.
bool DriveImageReader(int32_t type, const char* fileName, const MutationBytes& bytes);
