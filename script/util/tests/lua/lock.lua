-- A global lock held here and waited for in another process.
local name = "plx-lua-lock-" .. getpid()
local runner, dir, tmp = arg.runner, arg.dir, arg.tmp
assert(orvel.obtaingloballock(name, 0))
local marker = tmp .. "/lock-marker-" .. getpid()
local ready = marker .. "-ready"

-- Waits until the other process has left the file, however slowly it starts.
local function waitforfile(path)
  for i = 1, 1200 do
    if fileexists(path) then return true end
    wait(0.05)
  end
  return fileexists(path)
end

assert(executebg(runner .. " " .. dir .. "lock_wait.lua name=" .. name .. " marker=" .. marker ..
                 " ready=" .. ready))
assert(waitforfile(ready), "the other process never started waiting for the lock")
assert(not fileexists(marker), "the other process got the lock while it was held")
assert(orvel.releasegloballock(name))
assert(waitforfile(marker), "the other process never got the lock")
assert(orvel.readfile(marker) == true, "the other process never got the lock")
