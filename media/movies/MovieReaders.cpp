#include "media/movies/MovieReaders.h"

#include "media/movies/AVIImport.h"

#include <mutex>

namespace {
std::mutex g_FactoryLock;
MovieReaderFactory g_Factory;
} // namespace

VideoFormat* NewMovieReader(int32_t type) {
    MovieReaderFactory factory;
    {
        std::scoped_lock lock(g_FactoryLock);
        factory = g_Factory;
    }
    if (factory) return factory(type);
    switch (type) {
    case 2:
        return new AVIImport;
    default:
        return nullptr; // the movie-server (1) and RED (3) readers are not built yet
    }
}

void SetMovieReaderFactoryForTest(MovieReaderFactory factory) {
    std::scoped_lock lock(g_FactoryLock);
    g_Factory = std::move(factory);
}
