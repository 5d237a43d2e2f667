-- Identities of orvel.noise.
local n = orvel.noise
assert(n() == 0 and n(0, 0, 0) == 0)
assert(n(0.3, 1.7, 2.2, 0) == 0)
local a = n(0.3, 1.7, 2.2, 1)
assert(a ~= 0)
local function near(x, y) return math.abs(x - y) < 1e-6 end
assert(near(n(0.3, 1.7, 2.2, 2), a + n(0.6, 1.7, 2.2, 1) / 2))
assert(near(n(0.3, 1.7, 2.2, 1.5), a + 0.5 * n(0.6, 1.7, 2.2, 1) / 2))
assert(n(0.3, 1.7, 2.2, "many") == a)
