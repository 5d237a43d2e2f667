-- Run by the test of orvelLua: the state has the library's types and the host library, and the
-- script's arguments.
assert(arg[1] == "one" and arg[2] == "two" and arg.n == 2, "arguments in arg")
assert(arg.mode == "fast", "key=value arguments")
assert(type(host) == "table" and type(host.Class) == "function", "host library")
assert(type(orvel.sendnotify) == "function" and sendnotify == orvel.sendnotify, "sendnotify")
assert(type(class.ScriptObject) == "function" and type(class.Vector3f) == "function", "types")
assert(type(class.MultiPath) == "function" and type(lpeg) == "table", "utility types and LPeg")
assert(MemBlock(3).Size == 3, "memory blocks")
local T = host.Class("RunnerCheck", nil, {Functions = {Go = {"", "", function() return 1 end}}})
assert(type(T()) == "table", "host objects")
