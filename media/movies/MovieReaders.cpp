/*
 * Picks the reader class for a movie type, unless a factory is installed; then the factory's
 * answer stands, even null.
 */
#include "media/movies/MovieReaders.h"

#include "media/movies/AVIImport.h"
#include "media/movies/MOVImport.h"
#include "media/movies/REDImport.h"

#include <mutex>

namespace {
std::mutex g_FactoryLock;
MovieReaderFactory g_Factory;
} // namespace

VideoFormat* NewMovieReader(int32_t type) {
    // The factory runs from a copy, outside the lock, so it may itself call
    // SetMovieReaderFactoryForTest without deadlocking.
    MovieReaderFactory factory;
    {
        std::scoped_lock lock(g_FactoryLock);
        factory = g_Factory;
    }
    if (factory) return factory(type);
    switch (type) {
    case 1:
        return new MOVImport;
    case 2:
        return new AVIImport;
    case 3:
        return new REDImport;
    default:
        return nullptr;
    }
}

void SetMovieReaderFactoryForTest(MovieReaderFactory factory) {
    std::scoped_lock lock(g_FactoryLock);
    g_Factory = std::move(factory);
}
