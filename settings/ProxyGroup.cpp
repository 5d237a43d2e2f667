/*
 * Refreshes a proxy folder's free-space figure through the file layer.
 */
#include "settings/ProxyGroup.h"

#include "RenderDevices/LowLevel2/Files.h"

void ProxyPath::FreeSpace() {
    GetFreeDiskSpace(path.c_str(), &freeBytes);
}
