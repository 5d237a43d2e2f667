/*
 * Keeps the current services behind a pointer that null sets back to the built-in object, picks an
 * open project by clamped index, and turns a chat line's UTC stamp into local time.
 */
#include "project/ProjectServices.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {
ProjectServices s_NoServices;
ProjectServices* s_CurrentServices = &s_NoServices;
} // namespace

ProjectServices& Projects() {
    return *s_CurrentServices;
}

void SetProjectServices(ProjectServices* services) {
    s_CurrentServices = services ? services : &s_NoServices;
}

PlxProject* ProjectServices::GetProject(int64_t index) {
    const std::vector<PlxProject*> open = OpenProjects();
    // An empty list would give std::clamp an upper bound of -1, below its lower bound 0, which it
    // does not allow.
    if (open.empty()) return nullptr;
    return open[static_cast<size_t>(std::clamp<int64_t>(index, 0, int64_t(open.size()) - 1))];
}

// ---- ChatLine ----

const char* ChatLine::LocalDate() {
    localDate.clear();
    if (date.size() != 15 || date[8] != '-') return nullptr;
    for (size_t i = 0; i < 15; ++i)
        if (i != 8 && (date[i] < '0' || date[i] > '9')) return nullptr;
    auto number = [this](size_t at, size_t count) { return std::atoi(date.substr(at, count).c_str()); };
    std::tm utc{};
    // std::tm counts years from 1900 and months from 0: "20240305-140000" gives 124 and 2.
    utc.tm_year = number(0, 4) - 1900;
    utc.tm_mon = number(4, 2) - 1;
    utc.tm_mday = number(6, 2);
    utc.tm_hour = number(9, 2);
    utc.tm_min = number(11, 2);
    utc.tm_sec = number(13, 2);
    const time_t seconds = timegm(&utc);
    std::tm local{};
    if (!localtime_r(&seconds, &local)) return nullptr;
    char text[64];
    std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    localDate = text;
    // The pointer holds until the next call changes localDate or the line is destroyed.
    return localDate.c_str();
}
