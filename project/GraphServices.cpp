/*
 * Keeps the one installed services pointer, which is never null: clearing it falls back to a
 * do-nothing instance.
 */
#include "project/GraphServices.h"

#include "RenderDevices/LowLevel2/SequenceList.h"

namespace {
GraphServices s_None;
GraphServices* s_Current = &s_None;
} // namespace

GraphServices& Graph() {
    return *s_Current;
}

void SetGraphServices(GraphServices* services) {
    s_Current = services ? services : &s_None;
}

// The caller has given the sequence away, so with no loader to take it, it is freed here.
void GraphServices::SetSequence(BaseNode*, FileSequence* sequence) {
    delete sequence;
}
