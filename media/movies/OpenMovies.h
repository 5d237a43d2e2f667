#pragma once
// The open-movie cache: one open reader per (movie, decode scale) for the whole process, so that
// the frame cache's loader and decoder threads can decode any movie frame synchronously. Frames
// are named "<movie path>_###<frame>", with "_qqq<scale>" for a decode scale.
//
// Threads: any. The list has one lock; each entry has its own, held around every use of its
// reader (a decode from SetFrame to ReleaseBuffer, the reads of GetMovieInfo, the trim), so that
// readers, which do not lock themselves, serve one thread at a time. Lock order: the list lock,
// then an entry's lock. Readers are opened outside both.
#include "media/formats/PixelBuf.h"

#include <cstdint>
#include <string>

class MetaData;

// A frame name taken apart: the base name is the text before "_###" (the whole name without
// it); the numbers are read with saturation.
struct MovieFrameName {
    std::string base;
    int32_t frame = 0;
    int32_t scale = 0;
};
MovieFrameName ParseMovieFrameName(const char* name, int32_t defaultFrame, int32_t defaultScale);

// Makes and opens the entry of (base name, scale) unless there is one. The frame is not used.
void OpenMovie(const char* baseName, int32_t frame, int32_t scale);
// Finds or opens the entry of the name's movie and scale, then gives the reader's size shifted by
// its decode scale (two values; 0 x 0 without a reader) and frame rate (24.0 without one), and
// has the reader fill the sub-table of the record. Releases the record reference that the caller
// hands over, in every case. True when an entry was found or made.
bool GetMovieInfo(const char* frameName, uint32_t* size, void* unused, float* frameRate, MetaData* record,
                  const char* subTable);
// Decodes the named frame of an open movie into the destination. False when the movie is not
// open (nothing is opened here), has no reader, or delivers no picture.
bool DecodeMovieFrame(const char* frameName, int32_t defaultFrame, int32_t defaultScale,
                      const PixelBuf* destination);
// Entries from list position keep on drop their decoded pictures; they stay open.
void TrimOpenMovies(int32_t keep);
// Deletes every entry with its reader, the last one first.
void CloseAllOpenMovies();
// The number of entries (for tests and diagnostics).
int32_t OpenMovieCount();
