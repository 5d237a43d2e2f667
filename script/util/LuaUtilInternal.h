/*
 * Declares the C functions behind the library's Lua tables, so that the code registering them need
 * not know the files that define them. The util_ functions have the signature of lua_CFunction:
 * arguments start at stack index 1, and the returned int says how many values on top of the stack
 * are results. Zero therefore means no value, which is not the same as a pushed nil.
 */
#pragma once
// The Lua functions of the utility library, for its registration.
struct lua_State;

// The text of argument i (a number converted to its text), else null.
const char* UtilArgText(lua_State* L, int i);

int util_readdir(lua_State* L);
int util_createdir(lua_State* L);
int util_removedir(lua_State* L);
int util_crash(lua_State* L);
int util_allocconsole(lua_State* L);
int util_suspend(lua_State* L);
int util_noise(lua_State* L);
int util_fileexists(lua_State* L);
int util_direxists(lua_State* L);
int util_executebg(lua_State* L);
int util_getcurrentdir(lua_State* L);
int util_setcurrentdir(lua_State* L);
int util_getpid(lua_State* L);
int util_touserdata(lua_State* L);
int util_wait(lua_State* L);
int util_fullpath(lua_State* L);
int util_scriptapp(lua_State* L);
int util_asyncscriptapp(lua_State* L);
int util_pinghosts(lua_State* L);
int util_startserver(lua_State* L);
int util_getappname(lua_State* L);
int util_getappuuid(lua_State* L);
int util_createuuid(lua_State* L);
int util_defragfile(lua_State* L);
int util_defragsequence(lua_State* L);
int util_stripname(lua_State* L);
int util_isvalidname(lua_State* L);
int util_tounc(lua_State* L);
int util_getclipboard(lua_State* L);
int util_setclipboard(lua_State* L);
int util_obtaingloballock(lua_State* L);
int util_releasegloballock(lua_State* L);
int util_readfile(lua_State* L);
int util_writefile(lua_State* L);
int util_readstring(lua_State* L);
int util_writestring(lua_State* L);

// Returns nothing, so it is called from C++ and cannot itself be registered as a Lua function.
void RegisterMultiPath(lua_State* L);
