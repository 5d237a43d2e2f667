-- Helper of the global lock tests: tries arg.name without waiting and, when it got it, releases
-- it again (mode=release) or ends holding it (mode=keep). Ends with 0 when it got the lock, 1
-- when the lock was held elsewhere, 2 when it was abandoned by its previous owner.
local got = orvel.obtaingloballock(arg.name, 0)
if not got then
  -- false is also the answer for an abandoned lock, which this process now owns.
  if orvel.releasegloballock(arg.name) then return 2 end
  return 1
end
if arg.mode == "release" then assert(orvel.releasegloballock(arg.name)) end
return 0
