-- Vector2, Vector3f and Vector4 as scripts see them: constructors, fields, methods, operators.
local V2, V3, V4, M4 = class.Vector2, class.Vector3f, class.Vector4, class.Matrix4
local inf, nan = math.huge, 0 / 0

-- Constructors: the first row of a type whose condition holds decides.
local constructors = {
    { "V3()", function() return V3() end, { 0, 0, 0 } },
    { "V3(1)", function() return V3(1) end, { 1, 0, 0 } },
    { "V3('2', 'x')", function() return V3("2", "x") end, { 2, 0, 0 } },
    { "V3(1, 2, 3)", function() return V3(1, 2, 3) end, { 1, 2, 3 } },
    { "V3(0.1) rounds to float", function() return V3(0.1) end, { float(0.1), 0, 0 } },
    { "V3(V3)", function() return V3(V3(4, 5, 6)) end, { 4, 5, 6 } },
    { "V3(V4) reads numbers", function() return V3(V4(1, 2, 3, 4)) end, { 0, 0, 0 } },
    { "V3({1, 2, 3})", function() return V3({ 1, 2, 3 }) end, { 0, 0, 0 } },
    { "V4()", function() return V4() end, { 0, 0, 0, 1 } },
    { "V4(1, 2)", function() return V4(1, 2) end, { 1, 1, 1, 1 } },
    { "V4(7, 2, 3)", function() return V4(7, 2, 3) end, { 7, 7, 7, 7 } },
    { "V4(1, 2, 3, 4)", function() return V4(1, 2, 3, 4) end, { 1, 2, 3, 4 } },
    { "V4('1', '2', '3', '4')", function() return V4("1", "2", "3", "4") end, { 1, 2, 3, 4 } },
    { "V4(V4)", function() return V4(V4(5, 6, 7, 8)) end, { 5, 6, 7, 8 } },
    { "V4(V3)", function() return V4(V3(1, 2, 3)) end, { 1, 2, 3, 1 } },
    { "V4({1, 2, 3, 4})", function() return V4({ 1, 2, 3, 4 }) end, { 0, 0, 0, 1 } },
    { "V4('x')", function() return V4("x") end, { 0, 0, 0, 1 } },
    { "V2()", function() return V2() end, { 0, 0 } },
    { "V2(3, 4)", function() return V2(3, 4) end, { 3, 4 } },
    { "V2(V2)", function() return V2(V2(1.5, 2.5)) end, { 1.5, 2.5 } },
    { "V2(5)", function() return V2(5) end, { 5, 0 } },
}
for _, c in ipairs(constructors) do
    near_list(components(c[2]()), c[3], 0, c[1])
end

-- A copy is a new object.
local original = V4(1, 2, 3, 4)
local copy = V4(original)
copy.X = 9
check(original.X == 1, "copy is independent")
check(rawequal(V3(1, 2, 3), V3(1, 2, 3)) == false, "each construction is a new userdata")

-- Fields: upper-case single letters only.
local v = V3(1, 2, 3)
check(v.x == nil, "lower-case x reads nil")
check(v.W == nil, "Vector3f has no W")
v.W = 5
check(v.W == nil and v.X == 1, "writing W of a Vector3f changes nothing")
v.X = "3"
check(v.X == 3, "a numeric string is stored as a number")
v.Y = "abc"
check(v.Y == 0, "a non-numeric string stores 0")
v.Z = nil
check(v.Z == 0, "nil stores 0")
v.X = 0.1
check(v.X == float(0.1), "Vector3f components are floats")
check(v[1] == nil, "a one-digit number key takes the generic lookup")
check(v.XY == nil and v[""] == nil, "longer or empty keys read nil")
v.Anything = 1
check(v.Anything == nil, "unknown keys are not stored")
local w = V4(1, 2, 3, 4)
check(w.X == 1 and w.W == 4, "Vector4 X and W")
w.W = 0.1
check(w.W == 0.1, "Vector4 components are doubles")
check(V2(1, 2).Z == nil, "Vector2 has no Z")
check(type(v.Length) == "function", "a method read as a field is a function")
expect_error(function() return V3(3, 4, 0).Length() end,
    "Member functions must be called with a ':', not a '.'", "dot call without self")
local u = V3(3, 4, 0)
near(u.Length(u), 5, 0, "dot call with self")
expect_error(function() return u.Length(V3(1, 0, 0)) end,
    "Member functions must be called with a ':', not a '.'", "method called on another object")

-- Vector3f methods, single precision.
local three = {
    { "Length", V3(2, 3, 6):Length(), 7 },
    { "Length2", V3(2, 3, 6):Length2(), 49 },
    { "IsNaN", V3(0, nan, 0):IsNaN(), true },
    { "IsNaN false", V3(1, 2, 3):IsNaN(), false },
    { "IsNormalized", V3(0, 1, 0):IsNormalized(), true },
    { "IsNormalized within 1e-5", V3(1.000009, 0, 0):IsNormalized(), true },
    { "IsNormalized outside", V3(1.00002, 0, 0):IsNormalized(), false },
    { "Equals without tolerance", V3(1, 2, 3):Equals(V3(1, 2, 3)), false },
    { "Equals with 0.001", V3(1, 2, 3):Equals(V3(1, 2, 3), 0.001), true },
    { "Equals far", V3(1, 2, 3):Equals(V3(1, 2, 3.1), 0.001), false },
    { "Equals non-vector", V3(1, 2, 3):Equals(5, 1), nil },
    { "IsZero zero", V3(0, 0, 0):IsZero(), true },
    { "IsZero underflow", V3(1e-30, 0, 0):IsZero(), true },
    { "IsZero squared bound", V3(0.1, 0, 0):IsZero(0.05), true },
    { "IsZero below", V3(0.1, 0, 0):IsZero(0.0099), false },
    { "Mul non-vector", V3(1, 2, 3):Mul(2), nil },
}
for _, c in ipairs(three) do
    check(c[2] == c[3], c[1])
end
near_list(components(V3(1, 2, 3):Mul(V3(4, 5, 6))), { 4, 10, 18 }, 0, "Mul")
local n = V3(3, 0, 4)
check(n:Normalize() == nil, "Normalize gives no result")
near_list(components(n), { float(0.6), 0, float(0.8) }, 1e-7, "Normalize")
local z = V3()
z:Normalize()
near_list(components(z), { 0, 0, 0 }, 0, "Normalize of zero")
local p = V3(3, 5, 3)
p:Project(V3(1, 1, 1))
near_list(components(p), { 2, 3, 3 }, 0, "Project")
p:Project(7)
near_list(components(p), { 2, 3, 3 }, 0, "Project with a non-vector")

-- Vector4 methods.
local a, ones = V4(1, 2, 3, 4), V4(1, 1, 1, 1)
local nv = V4(3, 4, 0, 2)
nv:Normalize()
near_list(components(nv), { 0.6, 0.8, 0, 0.4 }, 1e-15, "Normalize scales W too")
local flat = V4(0, 0, 0, 5)
flat:Normalize()
near_list(components(flat), { 0, 0, 0, 5 }, 0, "Normalize of a zero XYZ")
near(a:Length(), math.sqrt(14), 0, "Length ignores W")
near(a:Dot3(ones), 6, 0, "Dot3")
near(a:Dot4(ones), 10, 0, "Dot4")
near_list(components(a:Mul(V4(2, 3, 4, 5))), { 2, 6, 12, 20 }, 0, "Mul")
near_list(components(a:Div(V4(2, 4, 6, 8))), { 0.5, 0.5, 0.5, 0.5 }, 0, "Div")
near_list(components(V4(1, 0, 0, 7):Cross(V4(0, 1, 0, 7))), { 0, 0, 1, 1 }, 0, "Cross")
near_list(components(V4(0, 0, 0, 0):Lerp(0.25, V4(4, 8, 12, 16))), { 1, 2, 3, 4 }, 0, "Lerp by number")
near_list(components(V4(0, 0, 0, 0):Lerp(V4(0, 0.5, 1, 0.25), V4(4, 8, 12, 16))), { 0, 4, 12, 4 }, 0,
    "Lerp by vector")
near(V4(0, 0, 0, 9):Distance(V4(2, 3, 6, 0)), 7, 0, "Distance ignores W")
near_list(components(a:Scale(1, 2, 3, 4)), { 1, 4, 9, 16 }, 0, "Scale")
local s = V4(9, 9, 9, 9)
s:Set(1, 2)
near_list(components(s), { 1, 2, 0, 1 }, 0, "Set with two numbers")
s:Set(5, 6, 7, 8)
near_list(components(s), { 5, 6, 7, 8 }, 0, "Set with four")
s:Set(1)
near_list(components(s), { 5, 6, 7, 8 }, 0, "Set with one number changes nothing")
-- "No result" means no values at all, not nil.
local noResult = {
    { "Mul", function() return a:Mul(1) end },
    { "Div", function() return a:Div("x") end },
    { "Dot3", function() return a:Dot3(V3(1, 1, 1)) end },
    { "Dot4", function() return a:Dot4() end },
    { "Cross", function() return a:Cross({}) end },
    { "Lerp without vector b", function() return a:Lerp(0.5, 1) end },
    { "Lerp with bad weight", function() return a:Lerp("x", ones) end },
    { "Distance", function() return a:Distance(V2(1, 1)) end },
    { "Scale with three", function() return a:Scale(1, 2, 3) end },
    { "Normalize", function() return V4(1, 1, 1, 1):Normalize() end },
    { "Set", function() return V4():Set(1, 2, 3, 4) end },
}
for _, c in ipairs(noResult) do
    check(select("#", c[2]()) == 0, c[1] .. " gives no result")
end

-- Vector2 methods.
near(V2(3, 4):Length(), 5, 0, "Vector2 Length")
near(V2(1, 1):Distance(V2(4, 5)), 5, 0, "Vector2 Distance")
check(V2(1, 1):Distance(3) == nil and select("#", V2(1, 1):Distance(3)) == 1, "Distance to a non-vector is nil")
check(V2(0, 0):IsNull() and not V2(0, 1e-300):IsNull(), "IsNull")
local n2 = V2(0, -2)
n2:Normalize()
near_list(components(n2), { 0, -1 }, 0, "Vector2 Normalize")

-- Operators. The vector is the left operand; other right operands give nil.
local translate = M4({ 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1 })
local projective = M4({ 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0 }) -- m3 = 1, m15 = 0
local vectorResults = {
    { "V3 + V3", V3(1, 2, 3) + V3(1, 1, 1), { 2, 3, 4 } },
    { "V3 - V3", V3(1, 2, 3) - V3(1, 1, 1), { 0, 1, 2 } },
    { "V3 * 2", V3(1, 2, 3) * 2, { 2, 4, 6 } },
    { "V3 * '2'", V3(1, 2, 3) * "2", { 2, 4, 6 } },
    { "V3 * 0.1 in float", V3(3, 0, 0) * 0.1, { float(float(3) * float(0.1)), 0, 0 } },
    { "V3 / 2", V3(2, 4, 8) / 2, { 1, 2, 4 } },
    { "V3 / 0", V3(1, 1, 1) / 0, { inf, inf, inf } },
    { "V3 ^ V3", V3(1, 0, 0) ^ V3(0, 1, 0), { 0, 0, 1 } },
    { "V3 ^ V3 other order", V3(0, 0, 1) ^ V3(1, 0, 0), { 0, 1, 0 } },
    { "-V3", -V3(1, -2, 0), { -1, 2, 0 } },
    { "V3 * translation", V3(1, 1, 1) * translate, { 2, 3, 4 } },
    { "V4 + V4", V4(1, 2, 3, 4) + V4(1, 1, 1, 1), { 2, 3, 4, 5 } },
    { "V4 - V4", V4(1, 2, 3, 4) - V4(1, 1, 1, 1), { 0, 1, 2, 3 } },
    { "V4 * 2", V4(1, 2, 3, 4) * 2, { 2, 4, 6, 8 } },
    { "V4 / 4", V4(1, 2, 3, 4) / 4, { 0.25, 0.5, 0.75, 1 } },
    { "-V4", -V4(1, 2, 3, 4), { -1, -2, -3, -4 } },
    { "V4 * translation", V4(1, 1, 1, 1) * translate, { 2, 3, 4, 1 } },
    { "V4 direction * translation", V4(1, 1, 1, 0) * translate, { 1, 1, 1, 0 } },
    { "V2 + V2", V2(1, 2) + V2(3, 4), { 4, 6 } },
    { "V2 - V2", V2(1, 2) - V2(3, 4), { -2, -2 } },
    { "V2 * 3", V2(1, 2) * 3, { 3, 6 } },
    { "V2 / 2", V2(4, 6) / 2, { 2, 3 } },
    { "V2 / 0 unchanged", V2(4, 6) / 0, { 4, 6 } },
    { "V2 * translation", V2(1, 1) * translate, { 2, 3 } },
    { "V2 * projective divides by X", V2(4, 6) * projective, { 1, 1.5 } },
    { "V2 * projective at w = 0", V2(0, 6) * projective, { 0, 6 } },
}
for _, c in ipairs(vectorResults) do
    near_list(components(c[2]), c[3], 0, c[1])
end
local numberResults = {
    { "V3 * V3", V3(1, 2, 3) * V3(4, 5, 6), 32 },
    { "V4 * V4 ignores W", V4(1, 2, 3, 4) * V4(1, 1, 1, 1), 6 },
    { "V2 * V2", V2(1, 2) * V2(3, 4), 11 },
}
for _, c in ipairs(numberResults) do
    check(c[2] == c[3], c[1])
end
local nilResults = {
    { "2 * V3", function() return 2 * V3(1, 1, 1) end },
    { "1 + V4", function() return 1 + V4() end },
    { "V3 + 1", function() return V3(1, 1, 1) + 1 end },
    { "V3 + V4", function() return V3(1, 1, 1) + V4() end },
    { "V4 - V2", function() return V4() - V2() end },
    { "V2 * 'x'", function() return V2(1, 1) * "x" end },
    { "V3 / V3", function() return V3(1, 1, 1) / V3(1, 1, 1) end },
    { "V3 ^ V4", function() return V3(1, 1, 1) ^ V4() end },
    { "V4 * table", function() return V4() * {} end },
}
for _, c in ipairs(nilResults) do
    check(c[2]() == nil, c[1] .. " is nil")
end
check(1 / (-V2(0, 0)).X == inf and 1 / (-V2(0, 0)).Y == inf, "negated zero is +0")
check(1 / (-V3(0, 0, 0)).X == inf, "negated zero Vector3f is +0")
check(1 / (-V4(0, 0, 0, 0)).W == inf, "negated zero Vector4 is +0")

-- Errors inherited from the root type.
local illegal = {
    { "V4 ^ V4", function() return V4() ^ V4() end },
    { "V2 ^ V2", function() return V2() ^ V2() end },
    { "V3 < V3", function() return V3() < V3() end },
    { "V4 <= V4", function() return V4() <= V4() end },
    { "V2 .. V2", function() return V2() .. V2() end },
}
for _, c in ipairs(illegal) do
    expect_error(c[2], "Illegal operator", c[1])
end

-- Equality: exact, NaN equals nothing, different types never equal.
check(V3(1, 2, 3) == V3(1, 2, 3), "equal Vector3f")
check(V3(1, 2, 3) ~= V3(1, 2, 3.0001), "unequal Vector3f")
check(V3(nan, 0, 0) ~= V3(nan, 0, 0), "NaN Vector3f")
check(V4(1, 2, 3, 4) == V4(1, 2, 3, 4) and V4(1, 2, 3, 4) ~= V4(1, 2, 3, 5), "Vector4 compares W")
check(V2(1, 2) == V2(1, 2) and V2(1, 2) ~= V2(1, 3), "Vector2 equality")
check(V4(1, 2, 3, 1) ~= V3(1, 2, 3), "different types are never equal")

-- Type name and text form: the name and an address, never the components.
local text = tostring(V3(1.5, 2.5, 3.5))
check(text:match("^Vector3f <[0-9A-F]+>$") ~= nil, "tostring form: " .. text)
check(text:find("1.5", 1, true) == nil, "tostring shows no components")
check(tostring(V4()):match("^Vector4 <") and tostring(V2()):match("^Vector2 <"), "tostring names")
check(getmetatable(V2())._typename(V2()) == "Vector2", "_typename")
check(V3()() == nil and select("#", V3()()) == 0, "calling a vector returns nothing")
