-- Ordered tables keep their written key order in every way a chunk is loaded, and cost no memory
-- once dropped.
local function keys(t)
    local s = {}
    for k in pairs(t) do s[#s + 1] = tostring(k) end
    return table.concat(s, ",")
end

local t = ordered(){zeta = 1, alpha = 2, mid = 3}
assert(keys(t) == "zeta,alpha,mid", keys(t))
local seen = {}
table.foreach(t, function(k, v) seen[#seen + 1] = k .. "=" .. v end)
assert(table.concat(seen, ",") == "zeta=1,alpha=2,mid=3", table.concat(seen, ","))
assert(table.foreach(t, function(k, v) if v == 2 then return k end end) == "alpha")
local k, v = next(t)
assert(k == "zeta" and v == 1 and next(t, "mid") == nil)

-- Keys added later follow, however they are added; removed keys leave.
t.late = 1
rawset(t, "raw", 1)
table.insert(t, "first")
t.alpha = nil
assert(keys(t) == "zeta,mid,late,raw,1", keys(t))
assert(getmetatable(t) == nil)

-- A metatable of the script's own keeps the recorded order first.
local o = setmetatable(ordered(){b = 1, a = 2}, {__index = function() return 0 end})
o.c = 3
assert(keys(o) == "b,a,c" and o.missing == 0, keys(o))

-- Nested and broken-off traversals of one table.
local pairsSeen = {}
for k1 in pairs(t) do
    for k2 in pairs(t) do pairsSeen[#pairsSeen + 1] = k1 .. k2 end
    for _ in pairs(t) do break end
end
assert(#pairsSeen == 25 and pairsSeen[7] == "midmid", tostring(pairsSeen[7]))

-- Every loader of ours reads ordered() with its written order.
local text = "return ordered(){ zeta = 1, alpha = 2, mid = 3 }"
assert(keys(loadstring(text)()) == "zeta,alpha,mid")
local pieces = {text}
assert(keys(load(function() return table.remove(pieces) end)()) == "zeta,alpha,mid")
local path = (arg.tmp or os.tmpname()) .. "/ordered_chunk.lua"
local file = assert(io.open(path, "w"))
file:write("#!/usr/bin/env orvelLua\n", text, "\n")
file:close()
assert(keys(dofile(path)) == "zeta,alpha,mid")
assert(keys(loadfile(path)()) == "zeta,alpha,mid")
os.remove(path)

-- Ordered tables that are keys of themselves are freed by a full collection.
collectgarbage()
collectgarbage()
local before = collectgarbage("count")
for i = 1, 20000 do
    local s = ordered(){a = 1, b = 2}
    s[s] = true
end
collectgarbage()
collectgarbage()
local grown = collectgarbage("count") - before
assert(grown < 256, "kept " .. grown .. " KB")
