#pragma once
// The builders of the model's object tables that other tables hand out: media items and
// playlists, clips, subs and tracks, the render and player controls with their queues, outputs,
// proxy groups, layouts and viewers. Each pushes a new table for the object (null: the null
// object) with its methods in order.
//
// Threads: main thread only (synchronous runs).
struct lua_State;
class Thumb_Item;
class _Clip;
class _TrackM;
class _trackPlaylist;
class PlxProject;
class _Queue3;
class _Queue3Out;
struct _proxyGroup;
class PlayerLayout_Layout;
class layoutViewer;

void PushLuaItem(lua_State* L, Thumb_Item* item);
void PushLuaPlaylist(lua_State* L, _trackPlaylist* playlist);
void PushLuaClip(lua_State* L, _Clip* clip);
// A sub is the media item whose graph library holds the tracks.
void PushLuaSub(lua_State* L, Thumb_Item* sub);
void PushLuaTrack(lua_State* L, _TrackM* track);
// The controls a project hands out; each table's key 0 is the project.
void PushLuaProjectRenderControl(lua_State* L, PlxProject* project);
void PushLuaPlayerControl(lua_State* L, PlxProject* project);
void PushLuaPlayerLayoutControl(lua_State* L, PlxProject* project);
// The render queues' tables.
void PushLuaQueue(lua_State* L, _Queue3* queue);
void PushLuaQueueOutput(lua_State* L, _Queue3Out* output);
void PushLuaProxyGroup(lua_State* L, _proxyGroup* group);
// The player layouts' tables.
void PushLuaLayout(lua_State* L, PlayerLayout_Layout* layout);
void PushLuaViewer(lua_State* L, layoutViewer* viewer);
