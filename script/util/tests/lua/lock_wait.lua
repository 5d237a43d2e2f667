-- Helper of lock.lua: finds the lock held, says so in the ready file, waits for the lock, then
-- leaves a marker file holding whether it got it.
assert(orvel.obtaingloballock(arg.name, 0) == false)
orvel.writefile(arg.ready, true)
local got = orvel.obtaingloballock(arg.name, 60)
orvel.writefile(arg.marker, got)
orvel.releasegloballock(arg.name)
