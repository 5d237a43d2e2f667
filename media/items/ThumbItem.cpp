// Media items: creation stamp and name of an item, and the rendered item's own graph library.
#include "media/items/ThumbItem.h"

#include "app/Application.h"
#include "project/GraphServices.h"

#include <ctime>

namespace {

DateTime ThumbItemNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    DateTime when;
    if (!localtime_r(&now, &local)) return when;
    when.year = uint16_t(local.tm_year + 1900);
    when.month = uint16_t(local.tm_mon + 1);
    when.dayOfWeek = uint16_t(local.tm_wday);
    when.day = uint16_t(local.tm_mday);
    when.hour = uint16_t(local.tm_hour);
    when.minute = uint16_t(local.tm_min);
    when.second = uint16_t(local.tm_sec);
    return when;
}

} // namespace

Thumb_Item::Thumb_Item(PlxProject* owner) : creationTime(ThumbItemNow()), creationUser(UserName) {
    project = owner;
}

Thumb_Item::~Thumb_Item() = default;

Thumb_Render::Thumb_Render(RenderLib* engine, PlxProject* owner) : Thumb_Item(owner), renderEngine(engine) {}

Thumb_Render::~Thumb_Render() {
    if (library) Graph().ReleaseLibrary(library);
    library = nullptr;
}

bool Thumb_Render::CreateLibrary(RenderLib* engine) {
    if (library) Graph().ReleaseLibrary(library);
    library = Graph().CreateLibrary(engine, "comp");
    if (!library) return false;
    renderEngine = engine;
    if (const char* libraryName = Graph().LibraryName(library)) name = libraryName;
    return true;
}
