#include "app/AppServiceHooks.h"
#include "app/ProgramMain.h"
#include "media/movies/MovieServerClient.h"

int main(int argc, char** argv) {
    // The movie-server client starts with the user interface and lets go of the server at shutdown.
    ServiceHooks().startMovieServerClient = &StartMovieServerInit;
    ServiceHooks().releaseMovieServerClient = &DropMovieServer;
    return ProgramMain(argc, argv);
}
