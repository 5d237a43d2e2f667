-- A global lock held here and waited for in another process.
local name = "plx-lua-lock-" .. getpid()
local runner, dir, tmp = arg.runner, arg.dir, arg.tmp
assert(orvel.obtaingloballock(name, 0))
local marker = tmp .. "/lock-marker-" .. getpid()
assert(executebg(runner .. " " .. dir .. "lock_wait.lua name=" .. name .. " marker=" .. marker))
wait(0.5)
assert(not fileexists(marker), "the other process got the lock while it was held")
assert(orvel.releasegloballock(name))
for i = 1, 100 do
  if fileexists(marker) then break end
  wait(0.1)
end
assert(orvel.readfile(marker) == true, "the other process never got the lock")
