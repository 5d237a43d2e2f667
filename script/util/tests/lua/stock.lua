-- What a state of ours answers as stock Lua 5.1 does: a reader's error is load's message, and
-- unpack refuses a span it cannot push instead of writing past the stack.
local f, msg = load(function() error("boom") end)
assert(f == nil and type(msg) == "string" and msg:find("boom"), "load keeps the reader's message")
f, msg = load(function() return {} end)
assert(f == nil and msg:find("reader function must return a string"), msg)
local parts = {"return ", "1 ", "+ 1"}
f = load(function() return table.remove(parts, 1) end)
assert(f() == 2, "pieces joined")

-- The runner reports a failing script once, after its protected call failed.
if arg.runner then
    local p = io.popen(arg.runner .. " " .. arg.dir .. "results.lua fail=1 2>&1")
    local out = p:read("*a")
    p:close()
    local _, count = out:gsub("failing on purpose", "")
    assert(count == 1, "printed once: " .. out)
end

local spans = {{0, 2 ^ 31 - 1}, {-2 ^ 31, 2 ^ 31 - 1}, {1, 2 ^ 31}, {-2 ^ 63, 2 ^ 63}, {1, 1e6}}
for _, s in ipairs(spans) do
    local ok, err = pcall(unpack, {}, s[1], s[2])
    assert(not ok and err:find("too many results to unpack"), tostring(err))
end
local a, b, c = unpack({1, 2, 3})
assert(a == 1 and b == 2 and c == 3)
assert(select("#", unpack({1, 2, 3}, 2)) == 2)
assert(select("#", unpack({}, 1, 0)) == 0)
a, b, c = unpack({1, 2}, -1, 1)
assert(a == nil and b == nil and c == 1)
assert(select(2, unpack({[2 ^ 40] = "far", [2 ^ 40 + 1] = "next"}, 2 ^ 40, 2 ^ 40 + 1)) == "next")
assert(not pcall(unpack, nil))
