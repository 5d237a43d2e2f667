-- The bit table.
local b = bit
local cases = {
  { b.band(255, 15), 15 }, { b.bor(1), 1 }, { b.bxor(5, 3, 1), 7 },
  { b.lshift(1, 64), 1 }, { b.arshift(-16, 2), -4 }, { b.rshift(-1, 60), 15 },
  { b.imod(-7, 3), -1 }, { b.imod(7, -3), 1 }, { b.bnot(0), -1 }, { b.band(2.9, 3), 2 },
}
for i, c in ipairs(cases) do assert(c[1] == c[2], "case " .. i .. ": " .. tostring(c[1])) end
assert(not pcall(b.band), "band() raises")
assert(not pcall(b.imod, 1, 0), "imod by zero raises")
