/*
 * Ties a language code to a runner made by a process-wide factory, and passes each run on to that
 * runner. The factory is consulted only in the constructor, so installing one later does not
 * change existing records.
 */
#include "app/Languages.h"

#include <atomic>

namespace {
std::atomic<LanguageRunnerFactory> s_Factory{nullptr};
} // namespace

void SetLanguageRunnerFactory(LanguageRunnerFactory factory) {
    s_Factory = factory;
}

Languages::Languages(int32_t languageCode) : code(languageCode) {
    // Loaded once, so that the null test and the call see the same pointer.
    if (LanguageRunnerFactory factory = s_Factory.load()) runner = factory(languageCode);
}

Languages::~Languages() {
    delete runner;
}

bool Languages::RunString(const char* text, bool undo) {
    return runner ? runner->RunString(text, undo) : true;
}

bool Languages::RunFile(const char* path, bool undo) {
    return runner ? runner->RunFile(path, undo) : true;
}

bool Languages::RunRestricted(const char* text) {
    return runner ? runner->RunRestricted(text) : false;
}

bool Languages::RunStringAsync(const char* text, bool undo, DebugState* debug) {
    if (runner) runner->StartString(text, undo, debug);
    return true;
}

bool Languages::RunFileAsync(const char* path, bool undo, DebugState* debug) {
    if (runner) runner->StartFile(path, undo, debug);
    return true;
}
