-- Event suites and the prologue helpers.
local A = DefineEventSuite("Ev")
local B = AddEventSuite("Ev", "objB")
local C = AddEventSuite("Ev", "objC")
assert(AddEventSuite("NoSuchSuite", {}) == nil)
function A:Key(e) return "A:" .. e.n end
function B:Key(e) return "B>" .. self.Default(self, e) end
function A:Bottom(e) return e._Name end
assert(DispatchEvent("Ev", "Key", { n = 1 }) == "B>A:1")
assert(DispatchEvent("Ev", "Bottom", {}) == "Bottom")
assert(DispatchEvent("Ev", "None", {}) == nil)
assert(RemoveEventSuite(C) == false and _Events.Ev == B)
RemoveEventSuite(A)
assert(_Events.Ev == B and B._Next == A)
assert(iif(nil, 1, 2) == 2 and iif(0, 1, 2) == 1)
assert(do_(function() end) == true)
assert(GetActiveComp == GetUsing)
