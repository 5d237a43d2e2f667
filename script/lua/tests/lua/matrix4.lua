-- Matrix4 as scripts see it: construction, products, the building methods and the
-- decompositions. Elements are listed in storage order (row-major, translation in 13 to 15 of
-- the 1-based table).
local M4, V2, V3, V4 = class.Matrix4, class.Vector2, class.Vector3f, class.Vector4
local rad = math.pi / 180
local IDENTITY = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 }

local function T(x, y, z) return M4({ 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1 }) end
local function S(x, y, z) return M4({ x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1 }) end
local function Rx(a) local c, s = math.cos(a), math.sin(a) return M4({ 1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1 }) end
local function Ry(a) local c, s = math.cos(a), math.sin(a) return M4({ c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1 }) end
local function Rz(a) local c, s = math.cos(a), math.sin(a) return M4({ c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 }) end
local function elements(m) return m:GetTable() end
local function same(m, expected, tolerance, label) near_list(elements(m), expected, tolerance or 0, label) end

-- Construction.
same(M4(), IDENTITY, 0, "Matrix4() is the identity")
same(M4({ 1, 2 }), { 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, 0, "Matrix4({1, 2})")
same(M4({}), { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, 0, "Matrix4({}) is zero")
same(M4({ "3", "x", true, 4 }), { 3, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, 0, "non-numbers are 0")
same(M4(5), IDENTITY, 0, "Matrix4(5) is the identity")
same(M4(V4(1, 2, 3, 4)), IDENTITY, 0, "Matrix4(vector) is the identity")
local original = T(1, 2, 3)
local copy = M4(original)
copy:Identity()
same(original, elements(T(1, 2, 3)), 0, "a copy is independent")
check(#M4():GetTable() == 16, "GetTable has 16 entries")

-- Fields: none; unknown keys read nil and writes are dropped.
local m = M4()
check(m.X == nil and m[1] == nil and m.m == nil, "Matrix4 has no component fields")
m.X = 5
check(m.X == nil, "writes are dropped")
check(type(m.Move) == "function", "a method read as a field")
expect_error(function() return M4().Determinant() end,
    "Member functions must be called with a ':', not a '.'", "dot call")

-- Products: only Matrix4 times Matrix4.
same(S(2, 3, 4) * T(1, 2, 3), { 2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1 }, 0, "S x T")
same(T(1, 2, 3) * S(2, 3, 4), { 2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 2, 6, 12, 1 }, 0, "T x S")
check(M4() * 2 == nil, "Matrix4 * number is nil")
check(M4() * V4() == nil, "Matrix4 * vector is nil")
check(2 * M4() == nil, "number * Matrix4 is nil")
expect_error(function() return M4() + M4() end, "Illegal operator", "Matrix4 + Matrix4")
check(M4() ~= M4(), "distinct matrices are not equal (identity comparison)")
local same_m = M4()
check(same_m == same_m, "a matrix equals itself")

-- Building methods post-multiply: M := M x A.
local built = {
    { "Move", function(x) x:Move(1, 2, 3) end, elements(T(1, 2, 3)) },
    { "Scale", function(x) x:Scale(2, 3, 4) end, elements(S(2, 3, 4)) },
    { "Move then Scale", function(x) x:Move(1, 2, 3) x:Scale(2, 2, 2) end, elements(T(1, 2, 3) * S(2, 2, 2)) },
    { "RotX", function(x) x:RotX(30) end, elements(Rx(30 * rad)) },
    { "RotY", function(x) x:RotY(30) end, elements(Ry(30 * rad)) },
    { "RotZ", function(x) x:RotZ(30) end, elements(Rz(30 * rad)) },
    { "RotX non-number is 0", function(x) x:RotX("a") end, IDENTITY },
    { "RotAxis about Z", function(x) x:RotAxis(0, 0, 1, 0.5) end, elements(Rz(0.5)) },
    { "RotAxis about X", function(x) x:RotAxis(1, 0, 0, 0.5) end, elements(Rx(0.5)) },
    { "RotAxis needs four numbers", function(x) x:RotAxis(0, 0, 1) end, IDENTITY },
    { "Rotate lower-case order", function(x) x:Rotate(10, 20, 30, "xyz") end, IDENTITY },
    { "Rotate without order", function(x) x:Rotate(10, 20, 30) end, IDENTITY },
    { "Move needs three numbers", function(x) x:Move(1, 2) end, IDENTITY },
    { "Shear", function(x) x:Shear(1, 2, 0) end, { 1, -2, 0, 0, -1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 } },
    { "Shear with two numbers", function(x) x:Shear(1, 2) end, IDENTITY },
    { "Project", function(x) x:Move(1, 2, 3) x:Project(0.5) end, { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0.5, 1, 2, 3, 2.5 } },
    { "Perspective", function(x) x:Perspective(90, 2, 1, 3) end,
        { 0.5, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, -1, 0, 0, -3, 0 } },
    { "ProjectWindow", function(x) x:ProjectWindow(4, 8, 1, 3) end,
        { 0.5, 0, 0, 0, 0, 0.25, 0, 0, 0, 0, -2, -1, 0, 0, 3, 1 } },
    { "Ortho six", function(x) x:Ortho(-2, 6, 1, 5, 2, 10) end,
        { 0.25, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 0.25, 0, -0.5, -1.5, -1.5, 1 } },
    { "Ortho three", function(x) x:Ortho(4, 2, 8) end,
        { 0.5, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.25, 0, -1, -1, -1, 1 } },
    { "Ortho five numbers is the three form", function(x) x:Ortho(4, 2, 8, 1, 1) end,
        { 0.5, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.25, 0, -1, -1, -1, 1 } },
    { "LookAt", function(x) x:LookAt(V4(1, 2, 3, 1), V4(1, 2, 2, 1), V4(0, 1, 0, 0)) end,
        { 1, 0, 0, -1, 0, 1, 0, -2, 0, 0, -1, 3, 0, 0, 0, 1 } },
    { "LookAt with a Vector3f", function(x) x:LookAt(V4(1, 2, 3, 1), V3(1, 2, 2), V4(0, 1, 0, 0)) end, IDENTITY },
    { "MapQuad degenerate", function(x) x:MapQuad(0, 0, 1, 1, 2, 2, 3, 3) end, IDENTITY },
    { "MapQuad with seven numbers", function(x) x:MapQuad(0, 0, 1, 0, 0, 1, 1) end, IDENTITY },
    { "MapQuad unit square", function(x) x:MapQuad(0, 0, 1, 0, 0, 1, 1, 1) end, IDENTITY },
    { "Identity", function(x) x:Move(4, 5, 6) x:Identity() end, IDENTITY },
    { "Adjoint of S(2, 3, 4)", function(x) x:Scale(2, 3, 4) x:Adjoint() end, { 12, 0, 0, 0, 0, 8, 0, 0, 0, 0, 6, 0, 0, 0, 0, 24 } },
}
for _, c in ipairs(built) do
    local x = M4()
    check(select("#", c[2](x)) == 0, c[1] .. " returns nothing")
    same(x, c[3], 1e-12, c[1])
end

-- Rotate applies R_x, R_y, R_z after M in the named order, and GetRotation inverts it.
local orders = {
    { "XYZ", function(x, y, z) return Rx(x) * Ry(y) * Rz(z) end },
    { "XZY", function(x, y, z) return Rx(x) * Rz(z) * Ry(y) end },
    { "YXZ", function(x, y, z) return Ry(y) * Rx(x) * Rz(z) end },
    { "YZX", function(x, y, z) return Ry(y) * Rz(z) * Rx(x) end },
    { "ZXY", function(x, y, z) return Rz(z) * Rx(x) * Ry(y) end },
    { "ZYX", function(x, y, z) return Rz(z) * Ry(y) * Rx(x) end },
}
for _, o in ipairs(orders) do
    local r = M4()
    r:Rotate(10, 20, 30, o[1])
    same(r, elements(o[2](10 * rad, 20 * rad, 30 * rad)), 1e-12, "Rotate " .. o[1])
    near_list({ r:GetRotation(o[1]) }, { 10 * rad, 20 * rad, 30 * rad }, 1e-12, "GetRotation " .. o[1])
    local scaled = S(2, 3, 4) * r
    near_list({ scaled:GetRotation(o[1]) }, { 10 * rad, 20 * rad, 30 * rad }, 1e-12, "scaled GetRotation " .. o[1])
end
check(select("#", M4():GetRotation(5)) == 0, "GetRotation needs a string")
check(select("#", M4():GetRotation()) == 0, "GetRotation without order")
near_list({ Rz(0.5):GetRotation("zyx") }, { 0, 0, 0 }, 0, "GetRotation with an unknown order")
near_list({ T(1, 2, 3):GetTranslation() }, { 1, 2, 3 }, 0, "GetTranslation")
near_list({ (S(2, 3, 4) * Rz(0.3)):GetScale() }, { 2, 3, 4 }, 1e-12, "GetScale")

-- Determinant, inverse and transpose.
local general = M4({ 2, -1, 0.5, 0.25, 1, 3, -2, 0.1, 0.3, 0.7, 4, -0.2, 5, -6, 7, 1.5 })
local generalElements = elements(general)
near(S(2, 3, 4):Determinant(), 24, 0, "determinant of a scale")
near(M4({ 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 }):Determinant(), -1, 0, "row swap")
near((general * S(2, 3, 4)):Determinant(), 24 * general:Determinant(), 1e-9, "det(A x B)")
same(general:Inverse() * general, IDENTITY, 1e-12, "inverse x M")
same(general * general:Inverse(), IDENTITY, 1e-12, "M x inverse")
same(general, generalElements, 0, "Inverse leaves M unchanged")
same(T(1, 2, 3):Inverse(), elements(T(-1, -2, -3)), 0, "inverse of a translation")
same(M4({ 1, 2, 3, 4, 2, 4, 6, 8 }):Inverse(), IDENTITY, 0, "inverse of a singular matrix")
same(M4({}):InverseTranspose(), IDENTITY, 0, "inverse transpose of a singular matrix")
local t = general:Transpose()
for i = 0, 3 do
    for j = 0, 3 do
        check(t:GetTable()[i * 4 + j + 1] == generalElements[j * 4 + i + 1], "transpose " .. i .. "," .. j)
    end
end
same(general, generalElements, 0, "Transpose leaves M unchanged")
same(general:InverseTranspose(), elements(general:Inverse():Transpose()), 1e-15, "InverseTranspose")
local adjoint = M4(general)
adjoint:Adjoint()
local det = general:Determinant()
same(general * adjoint, { det, 0, 0, 0, 0, det, 0, 0, 0, 0, det, 0, 0, 0, 0, det }, 1e-9, "M x adj(M) = det I")

-- Normals: rows of the upper part dot the vector, then normalised in float.
near_list(components(S(2, 1, 1):TransformNormal(V3(0, 3, 0))), { 0, 1, 0 }, 0, "TransformNormal")
near_list(components(M4({}):TransformNormal(V3(1, 2, 3))), { 0, 0, 0 }, 0, "TransformNormal of zero length")
check(M4():TransformNormal(V4()) == nil, "TransformNormal needs a Vector3f")

-- MapQuad maps the unit square's corners onto the quadrilateral.
local quad = { 1, 1, 5, 2, 0, 4, 6, 7 }
local q = T(7, 8, 9)
q:MapQuad(unpack(quad))
local e = q:GetTable()
for corner, uv in ipairs({ { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 } }) do
    local u, v = uv[1], uv[2]
    local x = u * e[1] + v * e[5] + e[9]
    local y = u * e[2] + v * e[6] + e[10]
    local h = u * e[3] + v * e[7] + e[11]
    near(x / h, quad[corner * 2 - 1], 1e-12, "MapQuad corner x " .. corner)
    near(y / h, quad[corner * 2], 1e-12, "MapQuad corner y " .. corner)
end
near_list({ e[4], e[8], e[12], e[13], e[14], e[15], e[16] }, { 0, 0, 0, 7, 8, 9, 1 }, 0, "MapQuad keeps the rest")

-- Unmatrix: scale x/y/z, shear xy/xz/yz, rotate x/y/z, translate x/y/z, perspective x/y/z/w.
local unmatrix = {
    { "S x Rz x T", S(2, 3, 4) * Rz(0.5) * T(1, 2, 3), { 2, 3, 4, 0, 0, 0, 0, 0, 0.5, 1, 2, 3, 0, 0, 0, 0 } },
    { "S(2, 1, 1) x Ry", S(2, 1, 1) * Ry(0.5), { 2, 1, 1, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 0, 0, 0, 0 } },
    { "Rx", Rx(0.25), { 1, 1, 1, 0, 0, 0, 0.25, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
    { "shear", M4({ 1, 0, 0, 0, 0.5, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 }),
        { 1, 1, 1, 0.5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
    { "weighted M[15]", M4({ 4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 4, 0, 4, 8, 12, 4 }),
        { 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0 } },
}
for _, c in ipairs(unmatrix) do
    near_list(c[2]:Unmatrix(), c[3], 1e-12, "Unmatrix " .. c[1])
end
-- A mirror comes out as negative scales and a half turn about X.
local mirror = S(-1, 1, 1):Unmatrix()
near_list({ mirror[1], mirror[2], mirror[3] }, { -1, -1, -1 }, 0, "Unmatrix mirror scales")
near(math.abs(mirror[7]), math.pi, 1e-15, "Unmatrix mirror rotation")
local projected = M4()
projected:Project(0.5)
local parts = projected:Unmatrix()
near_list({ parts[13], parts[14], parts[15], parts[16] }, { 0, 0, 0.5, 1 }, 0, "Unmatrix perspective")
check(M4({ 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0 }):Unmatrix() == nil, "Unmatrix with M[15] = 0")
check(S(1, 0, 1):Unmatrix() == nil, "Unmatrix of a singular matrix")
