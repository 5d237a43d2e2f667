-- What a state prepared by the library's openers holds of the math types.
local registry = debug.getregistry()
for _, name in ipairs({ "Vector2", "Vector3f", "Vector4", "Matrix4" }) do
    check(type(class[name]) == "function", "constructor " .. name)
    local meta = registry[name]
    check(type(meta) == "table", "metatable " .. name)
    check(getmetatable(class[name]()) == meta, "objects of " .. name .. " carry the registered metatable")
    for _, event in ipairs({ "_typename", "_istypeof", "__tostring", "__call", "__gc", "__index", "__newindex",
        "__add", "__sub", "__mul", "__div", "__pow", "__unm", "__eq", "__lt", "__le", "__concat" }) do
        check(type(meta[event]) == "function", name .. " metatable entry " .. event)
    end
end
check(class.Vector4f == nil and class.Matrix3 == nil, "no Vector4f or Matrix3 constructors")
check(registry.Vector4f == nil and registry.Matrix3 == nil, "no Vector4f or Matrix3 metatables")

-- The vector types read components through their own field access, Matrix4 through the generic one.
check(registry.Vector3f.__index ~= registry.Vector4.__index, "each vector type has its own field access")
check(registry.Matrix4.__index ~= registry.Vector2.__index, "Matrix4 has no component fields")

-- The type test answers for the own name and the root type only.
local v = class.Vector3f()
local istypeof = getmetatable(v)._istypeof
check(istypeof(v, "Vector3f") == true and istypeof(v, "LuaClass") == true, "_istypeof own and root")
check(istypeof(v, "Vector4") == false and istypeof(v, "vector3f") == false, "_istypeof other names")
