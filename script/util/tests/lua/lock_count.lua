-- Helper of the global lock tests: arg.times times, under the lock arg.name, adds one to the number
-- in the file arg.file. Lost additions mean that two processes held the lock at once.
for _ = 1, tonumber(arg.times) do
  assert(orvel.obtaingloballock(arg.name, 20), "no lock")
  local f = io.open(arg.file, "rb")
  local count = f and tonumber(f:read("*a")) or 0
  if f then f:close() end
  f = assert(io.open(arg.file, "wb"))
  f:write(tostring(count + 1))
  f:close()
  assert(orvel.releasegloballock(arg.name))
end
