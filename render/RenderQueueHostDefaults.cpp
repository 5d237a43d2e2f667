// The RenderQueueHost members that the installed object still answers with the interface's own bodies.
#include "render/RenderQueueHost.h"
#include "render/RenderQueueHostDefaults.h"
#include "script/util/DefaultMembers.h"

// Gives MembersOnDefault the installed host, a plain RenderQueueHost to compare it with, and one
// table entry for each service. A virtual function added to the interface needs its own entry
// here, or the listing cannot report it. With no host installed, RenderHost() is itself a plain
// RenderQueueHost, so both objects then have the same class.
std::vector<std::string> RenderQueueHostOnDefault() {
    // The dynamic type of this object is the interface class itself, so its virtual functions are
    // the do-nothing bodies. It is built on the first call and kept for later ones.
    static RenderQueueHost own;
    // The host is looked up on each call and nothing is cached, so the answer follows
    // SetRenderQueueHost: a listing made before start-up installs the services can differ from one
    // made afterwards.
    return MembersOnDefault("RenderQueueHost", &RenderHost(), &own,
                            {
                                PLX_DEFAULT_MEMBER(RenderQueueHost, QueueScriptFile),
                                PLX_DEFAULT_MEMBER(RenderQueueHost, FindCodec),
                                PLX_DEFAULT_MEMBER(RenderQueueHost, ActiveProject),
                                PLX_DEFAULT_MEMBER(RenderQueueHost, FindProxyGroup),
                                PLX_DEFAULT_MEMBER(RenderQueueHost, SetActiveProxyGroup),
                                PLX_DEFAULT_MEMBER(RenderQueueHost, FindProjectOfItem),
                                PLX_DEFAULT_MEMBER(RenderQueueHost, FindProjectOfNode),
                                PLX_DEFAULT_MEMBER(RenderQueueHost, NodeItem),
                                PLX_DEFAULT_MEMBER(RenderQueueHost, ItemName),
                                PLX_DEFAULT_MEMBER(RenderQueueHost, NodeName),
                                PLX_DEFAULT_MEMBER(RenderQueueHost, ItemFrameFileName),
                                PLX_DEFAULT_MEMBER(RenderQueueHost, DataFolder),
                                PLX_DEFAULT_MEMBER(RenderQueueHost, FindAudioEntry),
                                PLX_DEFAULT_MEMBER(RenderQueueHost, ShowError),
                                PLX_DEFAULT_MEMBER(RenderQueueHost, RenderItemLibrary),
                                PLX_DEFAULT_MEMBER(RenderQueueHost, ItemStereoMode),
                                PLX_DEFAULT_MEMBER(RenderQueueHost, NodeAudioSlip),
                                PLX_DEFAULT_MEMBER(RenderQueueHost, ChatLines),
                                PLX_DEFAULT_MEMBER(RenderQueueHost, LoadBurnIn),
                                PLX_DEFAULT_MEMBER(RenderQueueHost, DrawBurnIn),
                                PLX_DEFAULT_MEMBER(RenderQueueHost, CutViewShowsSub),
                                PLX_DEFAULT_MEMBER(RenderQueueHost, ClearSelection),
                                PLX_DEFAULT_MEMBER(RenderQueueHost, AddToSelection),
                                PLX_DEFAULT_MEMBER(RenderQueueHost, CommitSelection),
                                PLX_DEFAULT_MEMBER(RenderQueueHost, SelectedSlots),
                                PLX_DEFAULT_MEMBER(RenderQueueHost, RowItem),
                            });
}
