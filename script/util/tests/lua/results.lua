-- Helper of executebg.lua: ends as its arguments ask.
if arg.exit then exit(tonumber(arg.exit)) error("exit returned") end
if arg.fail then error("failing on purpose") end
if arg.ret == "text" then return "7" end
return tonumber(arg.ret)
