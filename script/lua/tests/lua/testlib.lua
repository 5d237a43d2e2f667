-- Helpers for the Lua test scripts of the math types. Each failure raises an error that names
-- the case, so that the runner reports the first broken case with its label.

function check(condition, label)
    if not condition then
        error("check failed: " .. tostring(label), 2)
    end
end

function near(a, b, tolerance, label)
    tolerance = tolerance or 1e-9
    if type(a) ~= "number" or type(b) ~= "number" or math.abs(a - b) > tolerance then
        error(string.format("%s: %s is not within %g of %s", tostring(label), tostring(a), tolerance, tostring(b)), 2)
    end
end

-- Compares a list of numbers with the expected list, element by element.
function near_list(actual, expected, tolerance, label)
    if #actual ~= #expected then
        error(string.format("%s: %d values, expected %d", tostring(label), #actual, #expected), 2)
    end
    for i = 1, #expected do
        if type(actual[i]) ~= "number" or math.abs(actual[i] - expected[i]) > (tolerance or 1e-9) then
            error(string.format("%s: value %d is %s, expected %s", tostring(label), i, tostring(actual[i]),
                tostring(expected[i])), 2)
        end
    end
end

-- Calls fn and expects the Lua error `message` (exact text, as raised without position).
function expect_error(fn, message, label)
    local ok, err = pcall(fn)
    if ok then
        error(tostring(label) .. ": no error raised", 2)
    end
    if err ~= message then
        error(string.format("%s: error %q, expected %q", tostring(label), tostring(err), message), 2)
    end
end

-- The components of a vector as a list: X, Y, then Z and W where the type has them.
function components(v)
    local t = { v.X, v.Y }
    if v.Z ~= nil then t[3] = v.Z end
    if v.W ~= nil then t[4] = v.W end
    return t
end

-- The float nearest to x (single-precision rounding), for comparing Vector3f components.
function float(x)
    if x == 0 or x ~= x or x == math.huge or x == -math.huge then return x end
    local m, e = math.frexp(x)
    m = m * 2 ^ 24
    local r = math.floor(m + 0.5)
    if r - m == 0.5 and r % 2 == 1 then r = r - 1 end  -- ties to even
    return r * 2 ^ (e - 24)
end
