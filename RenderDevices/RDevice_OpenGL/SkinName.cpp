#include "RenderDevices/RDevice_OpenGL/SkinName.h"

#include <mutex>
#include <string>

namespace {

std::mutex g_skinLock;
// Names handed out stay valid: each change keeps the earlier texts (skins change rarely).
std::string* g_current = new std::string;

}  // namespace

const char* SkinName()
{
    std::scoped_lock lock(g_skinLock);
    return g_current->c_str();
}

void SetSkinName(const char* name)
{
    std::scoped_lock lock(g_skinLock);
    g_current = new std::string(name ? name : "");
}
