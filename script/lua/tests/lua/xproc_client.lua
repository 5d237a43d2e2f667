-- A Lua script that uses the application object of another process through the script server:
--   orvelLua xproc_client.lua <host name>
-- Ends with 0 when every check held; a failed check raises (exit status 255).
local peerName = assert(arg[1], "host name")

local function check(condition, label)
    if not condition then error("check failed: " .. label, 2) end
end

-- Reaching a host by name needs scripting running here: this script is a host too.
local got
Client = host.Class("LuaClientApp", nil, {
    Functions = {
        OnValue = {"reply of an asynchronous call", "", function(self, serial, reply)
            got = { serial = serial, first = reply and reply[-1] }
            host.ExitLoop()
        end},
    },
})
check(host.SetHostApp(Client(), "LuaClient", {}) ~= nil, "client registered")

local p = ScriptApp(peerName, "127.0.0.1", 10)
check(type(p) == "userdata", "connected to " .. peerName)

-- Application methods of the proxy: they read the connection.
check(p:IsAppConnected() == true, "IsAppConnected")
check(p:GetAppData().Name == peerName, "GetAppData")
check(p:GetTimeout() == 10, "time-out")

-- Members: methods (a key read and a call), attributes, constants.
local sum, who = p:Go(2, 3)
check(sum == 5 and who == peerName, "method results")
check(p.HostAnswer == 42, "constant")
p.Title = "hello"
check(p.Title == "hello", "attribute")
check(p:Fail() == "failed on purpose", "a Lua error is the member's result")

-- Operators: each one command to the peer's object.
check(p + 5 == "added 5", "add")
check(p - 5 == "subtracted 5", "sub")
check(p * 5 == "multiplied 5", "mul")
check(p / 5 == "divided 5", "div")
check(p ^ 5 == "raised 5", "pow")
check(-p == "negated", "unm")
check(p .. "!" == peerName .. "!", "concat")
local n, a, b = p(7, "x")
check(n == 2 and a == 7 and b == "x", "call")

-- Objects of the peer come back as proxies, and go back to the peer as its own objects.
local c, d = p:NewCounter(3), p:NewCounter(5)
check(type(c) == "userdata" and c ~= d, "two counters")
check(c:Bump(2) == 5 and c.Count == 5, "a counter's members")
check(c == d, "eq")
c.Count = 4
check(c < d and c <= d and not (d < c), "lt and le")
check(p:IsCounter(c) == true and p:IsCounter(5) == false, "a proxy sent back is the object itself")

-- Text: the root class's text (first result of CallParent) and the connection's description.
local text = tostring(p)
check(text:match("^LuaHostApp %(0x%x+%) %[App: '" .. peerName .. "' on [%d.]+, UUID: [%x-]+%]$") ~= nil,
    "tostring: " .. tostring(text))
check(text:find(p:GetAppData().ID, 1, true) ~= nil, "the peer's UUID")

-- A call without waiting: the reply reaches a method of this host on its own loop.
local serial = host.AsyncCallMember("OnValue", p, "Go", 20, 22)
check(serial > 0, "serial")
host.MainLoop()
check(got and got.serial == serial and got.first == 42, "asynchronous reply")

check(p:Quit() == true, "quit")
return 0
