/*
 * Copies the codec table into a list of names, first waiting for start-up because that fills the
 * table.
 */
#include "media/movies/MovieServerCodecs.h"

#include "media/movies/MovieServerClient.h"

std::vector<std::string> MovieServerCodecNames() {
    WaitMovieServerInit();
    std::vector<std::string> names;
    const int32_t count = MovieServerCodecCount();
    for (int32_t i = 0; i < count; ++i)
        names.emplace_back(MovieServerCodecName(i));
    return names;
}
