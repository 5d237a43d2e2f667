-- Helper of lock.lua: waits for the lock, then leaves a marker file.
assert(orvel.obtaingloballock(arg.name, 0) == false)
local got = orvel.obtaingloballock(arg.name, 20)
orvel.writefile(arg.marker, got)
orvel.releasegloballock(arg.name)
