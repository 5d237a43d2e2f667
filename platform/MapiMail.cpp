/*
 * Looks up an executable mail program while a record is built, gathers the recipients, and on Send
 * turns the record into one argument vector for SpawnProcess. Each text is an element of its own
 * there, so no quoting is added. A failed lookup is kept in error, which Send tests before
 * anything else. The override is shared by all records but read only during construction, so
 * changing it leaves existing records as they are.
 */
#include "platform/MapiMail.h"

#include "platform/Log.h"
#include "script/util/Spawn.h"

#include <unistd.h>

#include <cstdlib>
#include <new>

namespace {

std::string g_ProgramOverride;

// An executable named by the override, or `xdg-email` in one of PATH's folders; "" when none.
std::string FindMailProgram() {
    if (!g_ProgramOverride.empty())
        return access(g_ProgramOverride.c_str(), X_OK) == 0 ? g_ProgramOverride : "";
    const char* path = std::getenv("PATH");
    std::string folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        // For "/usr/bin::/bin", the ends are 8, 9 and 14: the empty middle entry is skipped, and
        // start becomes 15, past the size 14, which ends the loop.
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        std::string folder = folders.substr(start, end - start);
        if (!folder.empty() && folder[0] == '/') {
            std::string candidate = folder + "/xdg-email";
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return "";
}

} // namespace

void MapiMail::SetProgramPath(const char* path) {
    g_ProgramOverride = path ? path : "";
}

MapiMail::MapiMail() {
    m_Program = FindMailProgram();
    if (m_Program.empty()) error = 1;
}

MapiMail::~MapiMail() = default;

bool MapiMail::AddRecipient(const char* address) {
    if (!address) address = "";
    if (address[0] == '-') {
        LogPrintf(2, "ERROR: refused mail recipient '%s'\n", address);
        return false;
    }
    try {
        m_Recipients.emplace_back(address);
    } catch (const std::bad_alloc&) {
        error = 3;
        return false;
    }
    return true;
}

bool MapiMail::Send(uint32_t flags) {
    if (error == 1 || error == 2) return false;
    std::vector<std::string> argv = {m_Program, "--utf8"};
    if (m_Subject) {
        argv.push_back("--subject");
        argv.push_back(m_Subject);
    }
    argv.push_back("--body");
    argv.push_back(body.Text());
    for (const std::string& r : m_Recipients)
        argv.push_back(r);
    m_Recipients.clear();

    // Stays -1 unless the spawn stores an answer, so a missing answer counts as failure.
    int exitCode = -1;
    SpawnOptions options;
    options.wait = true;
    options.exitCode = &exitCode;
    if (SpawnProcess(argv, options) < 0) return false;
    return exitCode == 0;
}
