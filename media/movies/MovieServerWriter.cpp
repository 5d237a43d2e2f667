#include "media/movies/MovieServerWriter.h"

#include "platform/Log.h"

#include <mutex>

namespace {

std::mutex g_FactoryLock;
MovieServerWriterFactory g_Factory; // under g_FactoryLock

} // namespace

bool MovieServerWriter::Open(const char*) {
    LogPrintf(1, "WARNING: movie server not available\n");
    return false;
}

std::unique_ptr<MovieServerWriter> NewMovieServerWriter() {
    MovieServerWriterFactory factory;
    {
        std::scoped_lock lock(g_FactoryLock);
        factory = g_Factory;
    }
    if (factory) return factory();
    return std::make_unique<MovieServerWriter>();
}

void SetMovieServerWriterFactoryForTest(MovieServerWriterFactory factory) {
    std::scoped_lock lock(g_FactoryLock);
    g_Factory = std::move(factory);
}
