/*
 * Keeps the pointer behind RenderHost(), which is never null, so callers can use a service without
 * checking.
 */
#include "render/RenderQueueHost.h"

namespace {

RenderQueueHost g_NoRenderQueueHost;
RenderQueueHost* g_RenderQueueHost = &g_NoRenderQueueHost;

} // namespace

RenderQueueHost& RenderHost() {
    return *g_RenderQueueHost;
}

void SetRenderQueueHost(RenderQueueHost* host) {
    g_RenderQueueHost = host ? host : &g_NoRenderQueueHost;
}
