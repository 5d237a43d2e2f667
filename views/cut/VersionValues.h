#pragma once
// The review values of a version (its "status" and "assign" texts) and the colours the
// application's mini-icon tables give their names. The colour reads take the application's
// MIcon lock for the one look-up; the value reads take none.
//
// Threads: main thread.
#include <cstdint>

class StrBuf;
class _TrackM;

// True when an entry of the "Status" ("Assign") table has that name: red, green and blue receive
// components 1 to 3 of the first such entry's "Color" (a missing component, or a "Color" that is
// no table, reads 1). The outputs are untouched when the answer is false.
bool GetStatusColor(const char* name, float* red, float* green, float* blue);
bool GetAssignColor(const char* name, float* red, float* green, float* blue);

// out is emptied, then receives the version's "status" ("assign") text. False when the track has
// no clip at that index, the clip no version of that number, or the parameter is missing or
// holds no text.
bool GetVersionStatus(_TrackM* track, int32_t clip, int32_t version, StrBuf& out);
bool GetVersionAssign(_TrackM* track, int32_t clip, int32_t version, StrBuf& out);
