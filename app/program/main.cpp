#include "app/AppServiceHooks.h"
#include "app/ProgramMain.h"
#include "media/movies/MovieServerClient.h"
#include "platform/HeapPages.h"

int main(int argc, char** argv) {
    StartWithHugeHeapPages(argv);
    // The movie-server client starts with the user interface and lets go of the server at shutdown.
    ServiceHooks().startMovieServerClient = &StartMovieServerInit;
    ServiceHooks().releaseMovieServerClient = &DropMovieServer;
    return ProgramMain(argc, argv);
}
