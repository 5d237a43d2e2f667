/*
 * Sends each codec question through a swappable table of three function pointers; a null entry
 * means no wait, a count of 0 or the name "None".
 */
#include "media/movies/MovieCodecQuery.h"

#include "media/movies/MovieServerClient.h"

namespace {

const MovieCodecQuery kClientQuery = {&WaitMovieServerInit, &MovieServerCodecCount, &MovieServerCodecName};
const MovieCodecQuery* s_CodecQuery = &kClientQuery;

} // namespace

void SetMovieCodecQuery(const MovieCodecQuery* query) {
    s_CodecQuery = query ? query : &kClientQuery;
}

void EnsureMovieCodecs() {
    if (s_CodecQuery->ensure) s_CodecQuery->ensure();
}

int32_t MovieCodecCount() {
    return s_CodecQuery->count ? s_CodecQuery->count() : 0;
}

const char* MovieCodecName(int32_t index) {
    // With 3 codecs, index 3 or -1 fails here and never reaches the installed function.
    const char* name =
        index >= 0 && index < MovieCodecCount() && s_CodecQuery->name ? s_CodecQuery->name(index) : nullptr;
    return name ? name : "None";
}
