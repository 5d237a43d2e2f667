-- A scripting host written in Lua, for the cross-process tests:
--   orvelLua xproc_host.lua <name>
-- registers under <name> with the script server and serves peers until one calls Quit.
local name = arg[1] or "MyHost"
local connections = 0

Counter = host.Class("LuaCounter", nil, {
    Functions = {
        Bump = {"raises the count", "Bump(n) adds n (1 without it) and answers the new count",
            function(self, n) self.count = self.count + (n or 1) return self.count end},
    },
    Variables = {
        Count = {"the count", "", function(self, set, v)
            if set then self.count = v else return self.count end
        end},
    },
    -- Another counter arrives as its own table: the proxy a peer sends back is this object.
    Methods = {
        EQ = function(self, other) return type(other) == "table" and other.count == self.count end,
        LT = function(self, other) return self.count < other.count end,
        LE = function(self, other) return self.count <= other.count end,
    },
    Constructor = function(class, o, start) o.count = start or 0 end,
})

App = host.Class("LuaHostApp", nil, {
    Functions = {
        Go = {"adds", "Go(a, b) answers a + b and the host's name", function(self, a, b) return a + b, name end},
        NewCounter = {"makes a counter", "NewCounter(start)", function(self, start) return Counter(start) end},
        IsCounter = {"tells a counter", "IsCounter(o)", function(self, o)
            return type(o) == "table" and o._Class == Counter
        end},
        Connections = {"counts peers", "the number of connections peers opened to this host",
            function(self) return connections end},
        Fail = {"raises", "", function(self) error("failed on purpose", 0) end},
        Quit = {"ends the host", "", function(self) host.ExitLoop() return true end},
    },
    Variables = {
        Title = {"a text", "", function(self, set, v) if set then self.title = v else return self.title end end},
    },
    Constants = { HostAnswer = {"the answer", "", 42} },
    Methods = {
        ToString = function(self) CallParent() return "Lua host " .. name end,
        Add = function(self, x) return "added " .. tostring(x) end,
        Sub = function(self, x) return "subtracted " .. tostring(x) end,
        Mul = function(self, x) return "multiplied " .. tostring(x) end,
        Div = function(self, x) return "divided " .. tostring(x) end,
        Pow = function(self, x) return "raised " .. tostring(x) end,
        Unm = function(self) return "negated" end,
        Concat = function(self, x) return name .. tostring(x) end,
        Call = function(self, ...) return select("#", ...), ... end,
        -- The peer's application object comes along; the host keeps no hold of it.
        OnConnect = function(self, peer) if type(peer) == "userdata" then connections = connections + 1 end end,
    },
})

local app = App()
if not host.SetHostApp(app, name, { Priorities = { test = 1 } }) then
    error("SetHostApp refused", 0)
end
host.MainLoop()
return 0
