#include "render/QueueControls.h"

bool RenderQueueStep(QueueControls* controls, Engine2D* engine, RenderSystem* renderSystem) {
    return controls && controls->Step(engine, renderSystem);
}
