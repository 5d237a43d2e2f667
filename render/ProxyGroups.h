#pragma once
// The operations of a proxy group as scripts reach them (the "ProxyGroup" script class and the Lua
// proxy-group table): each change is followed by the file-cache refresh of the group's project.
//
// Threads: main thread only.
#include "settings/ProxyGroup.h"

#include <string>

class ScriptInfo;

// A new group with its owner's reference and the "ProxyGroup" script class.
_proxyGroup* NewProxyGroup(PlxProject* owner, const char* name);
// The "ProxyGroup" class descriptor.
ScriptInfo& ProxyGroupScriptClass();

// The depth truncated to an integer and clamped to 1..127 (NaN gives 1).
void ProxyGroupSetDepth(_proxyGroup* group, double depth);
void ProxyGroupClearPaths(_proxyGroup* group);
// Appends the text as a path (also an empty one, which the cache refresh skips).
void ProxyGroupAddPath(_proxyGroup* group, const char* path);
// The path at the index truncated and clamped to the list; null for a group without paths.
const std::string* ProxyGroupPathAt(const _proxyGroup* group, double index);
