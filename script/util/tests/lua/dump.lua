-- dump and dumptostring.
local t = { x = 1 }
t.me = t
local s = dumptostring(t)
assert(not s:find("me = "), s)
assert(s:find("\t\t<<recursive reference>>\n", 1, true), s)
assert(dumptostring(1, "a") == "1\na\n")
assert(dumptostring({ g = _G }):find("\t\t<<global table>>", 1, true))
dump(t)
