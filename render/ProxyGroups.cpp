/*
 * Gives scripts the path depth and path list of a proxy group and holds the functions that change
 * them. The script handlers turn their untyped object into a group, and those that change it go
 * through the ProxyGroup functions, which end in ProxyGroupChanged. The count and the depth are
 * read from the group directly. Static symbol objects tie the handlers to the class descriptor
 * that NewProxyGroup sets on the groups it makes.
 */
#include "render/ProxyGroups.h"

#include "graph/ScriptClassSupport.h"
#include "project/ProjectOperations.h"
#include "render/RenderQueue.h"

namespace {

using orvel::DocArgName;
using orvel::DocArgType;
using orvel::DocBody;
using orvel::DocReturnName;
using orvel::DocReturnType;
using orvel::DocScriptSymbol;
using orvel::DocShortHelp;
using orvel::DocUsage;

// The descriptor comes first: the members below register into it.
ScriptInfoT<_proxyGroup> s_ProxyGroupInfo(1, "ProxyGroup", "", "");

// The group must not be null here. Callers check it first and call this after the change, so that
// the refresh works from the new values.
void ProxyGroupChanged(_proxyGroup* group) {
    ProjectOps().UpdateFileCachePaths(group->project);
}

// The cast is unchecked, so a handler that uses it belongs under the ProxyGroup descriptor only.
_proxyGroup* GroupSelf(void* object) {
    return static_cast<_proxyGroup*>(object);
}

// Getter and setter in one: a number sets the depth and returns nothing, anything else returns the
// present depth.
void GroupPathDepth(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    const ScriptVal& depth = ScriptArg(args, 1);
    if (depth.IsNumber())
        ProxyGroupSetDepth(GroupSelf(object), depth.ToNumber());
    else
        args.ReturnNumber(GroupSelf(object)->pathDepth);
}

void GroupPathCount(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    args.ReturnNumber(double(GroupSelf(object)->paths.size()));
}

void GroupPathClear(void* object, ScriptArgs&, ScriptSymbol*, bool) {
    ProxyGroupClearPaths(GroupSelf(object));
}

void GroupPathAdd(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    if (const char* path = ScriptTextArg(args, 1)) ProxyGroupAddPath(GroupSelf(object), path);
}

// Without a number the index is 0, which gives the first path; a group without paths returns
// nothing.
void GroupPathGet(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    const ScriptVal& index = ScriptArg(args, 1);
    if (const std::string* path =
            ProxyGroupPathAt(GroupSelf(object), index.IsNumber() ? index.ToNumber() : 0.0))
        args.ReturnString(path->c_str());
}

DocScriptSymbol s_GroupPathDepth(1, "ProxyPathDepth", SSF_METHOD, &GroupPathDepth, s_ProxyGroupInfo,
                                 DocShortHelp, "", DocUsage, "", DocArgType, "number", DocArgName, "depth",
                                 DocUsage, "", DocReturnType, "number", DocReturnName, "depth", DocBody, "");
DocScriptSymbol s_GroupPathCount(1, "ProxyPathCount", SSF_METHOD, &GroupPathCount, s_ProxyGroupInfo,
                                 DocShortHelp, "", DocUsage, "", DocReturnType, "number", DocReturnName,
                                 "pathcount", DocBody, "");
DocScriptSymbol s_GroupPathClear(1, "ProxyPathClear", SSF_METHOD, &GroupPathClear, s_ProxyGroupInfo,
                                 DocShortHelp, "", DocUsage, "", DocBody, "");
DocScriptSymbol s_GroupPathAdd(1, "ProxyPathAdd", SSF_METHOD, &GroupPathAdd, s_ProxyGroupInfo, DocShortHelp,
                               "", DocUsage, "", DocArgType, "string", DocArgName, "path", DocBody, "");
DocScriptSymbol s_GroupPathGet(1, "ProxyPathGet", SSF_METHOD, &GroupPathGet, s_ProxyGroupInfo, DocShortHelp,
                               "", DocUsage, "", DocReturnType, "string", DocReturnName, "path", DocArgType,
                               "number", DocArgName, "index", DocBody, "");

} // namespace

ScriptInfo& ProxyGroupScriptClass() {
    return s_ProxyGroupInfo;
}

_proxyGroup* NewProxyGroup(PlxProject* owner, const char* name) {
    auto* group = new _proxyGroup(owner, name);
    _SetScriptInfo(group, s_ProxyGroupInfo);
    return group;
}

void ProxyGroupSetDepth(_proxyGroup* group, double depth) {
    if (!group) return;
    // 3.9 is stored as 3, 0 as 1 and 500 as 127.
    group->pathDepth = QueueClampNumber(depth, 1, 127);
    ProxyGroupChanged(group);
}

void ProxyGroupClearPaths(_proxyGroup* group) {
    if (!group) return;
    group->paths.clear();
    ProxyGroupChanged(group);
}

void ProxyGroupAddPath(_proxyGroup* group, const char* path) {
    if (!group || !path) return;
    group->AddPath(path);
    ProxyGroupChanged(group);
}

// The result points at the text inside the group's own entry, so use it before the list changes.
const std::string* ProxyGroupPathAt(const _proxyGroup* group, double index) {
    if (!group || group->paths.empty()) return nullptr;
    // The empty test has to come first, since size() - 1 would wrap around at zero. With three
    // paths last is 2, so index 7.9 gives the third path and -1 the first.
    const int32_t last = int32_t(std::min<size_t>(group->paths.size() - 1, size_t(INT32_MAX)));
    return &group->paths[size_t(QueueClampNumber(index, 0, last))]->path;
}
