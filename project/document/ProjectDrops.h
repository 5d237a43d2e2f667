#pragma once
// How the project's drops judge a file name, and the library that a dropped item renders through.
//
// Threads: main thread.
#include <cstdint>

class FileSequence;
class Thumb_Render;

// Media the program shows: a still image, a movie (also a name holding ".mov", ".mp4", ".avi" or
// ".r3d" anywhere), or a comp. ASCII case ignored.
bool IsDropAccepted(const char* name);
// A file the program knows (told in the "DropFiles" action): a name with a '.' that is a still, a
// movie, a comp, an edit list, a script, or whose text from the last '.' is ".plxprj".
bool IsDropKnown(const char* name);

// Gives the item a library of its own ("compi" graph, a "Loader" node linked to "out1") that reads
// the sequence (the caller keeps it; a still loader gets a copy), with the range 0 to the length
// (length <= 0: the media's), named after the sequence's prefix (its first file's name when that
// is empty), "_" before a leading digit. The item keeps no library when none could be made.
// Without an application or an active project nothing is built. True.
bool BuildItemLoaderGraph(Thumb_Render* item, FileSequence* sequence, int32_t length);
