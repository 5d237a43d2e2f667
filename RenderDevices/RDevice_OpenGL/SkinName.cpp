#include "RenderDevices/RDevice_OpenGL/SkinName.h"

#include <deque>
#include <mutex>
#include <string>

namespace {

struct SkinNames {
    std::mutex lock;
    // Every name ever set, the current one last: texts handed out stay valid (skins change
    // rarely).
    std::deque<std::string> names{std::string()};
};

SkinNames& Names() {
    static SkinNames names;
    return names;
}

} // namespace

const char* SkinName() {
    SkinNames& n = Names();
    std::scoped_lock lock(n.lock);
    return n.names.back().c_str();
}

void SetSkinName(const char* name) {
    SkinNames& n = Names();
    std::scoped_lock lock(n.lock);
    if (n.names.back() != (name ? name : "")) n.names.emplace_back(name ? name : "");
}
