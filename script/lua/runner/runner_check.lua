-- Run by the test of orvelLua: the state has the library's types and the host library, and the
-- script's arguments.
local a, b = ...
assert(a == "one" and b == "two", "arguments as ...")
assert(arg[0]:match("runner_check%.lua$") and arg[1] == "one", "arguments in arg")
assert(type(host) == "table" and type(host.Class) == "function", "host library")
assert(type(orvel.sendnotify) == "function" and sendnotify == orvel.sendnotify, "sendnotify")
assert(type(class.ScriptObject) == "function" and type(class.Vector3f) == "function", "types")
assert(MemBlock(3).Size == 3, "memory blocks")
local T = host.Class("RunnerCheck", nil, {Functions = {Go = {"", "", function() return 1 end}}})
assert(type(T()) == "table", "host objects")
