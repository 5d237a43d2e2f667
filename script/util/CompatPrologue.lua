local orvel = orvel
for _, n in ipairs({"readdir", "createdir", "removedir", "pinghosts", "fileexists", "direxists",
    "executebg", "getcurrentdir", "setcurrentdir", "getpid", "touserdata", "wait", "stripname",
    "isvalidname", "fullpath", "getclipboard", "setclipboard", "exit"}) do
  _G[n] = orvel[n]
end
StartServer = orvel.startserver
GetAppName = orvel.getappname
GetAppUUID = orvel.getappuuid
CreateUUID = orvel.createuuid
ToUNC = orvel.tounc
ScriptApp = orvel.scriptapp
AsyncScriptApp = orvel.asyncscriptapp
SendNotify = orvel.sendnotify
Using = orvel.using
SetActiveComp = orvel.using
GetUsing = orvel.getusing
GetActiveComp = orvel.getusing

function iif(cond, trueval, falseval)
  if cond then return trueval end
  return falseval
end

function do_(f, err)
  if not f then print(err) return end
  local ok, res = pcall(f)
  if not ok then print(res) return nil end
  return res or true
end

function dostring(text)
  return do_(loadstring(text))
end

function dump(...)
  local seen = {}
  local env = getfenv(2)
  function _dump(label, value, depth)
    print(string.rep("\t", depth) .. label .. tostring(value))
    if type(value) == "table" then
      if seen[value] then
        print(string.rep("\t", depth + 1) .. "<<recursive reference>>")
        return
      end
      seen[value] = true
      if value == env and depth > 0 then
        print(string.rep("\t", depth + 1) .. "<<global table>>")
        return
      end
      for k, v in pairs(value) do _dump(tostring(k) .. " = ", v, depth + 1) end
    end
  end
  for i = 1, select("#", ...) do
    seen = {}
    _dump("", (select(i, ...)), 0)
  end
end

function dumptostring(...)
  local seen = {}
  local env = getfenv(2)
  function _dumptostring(label, value, depth)
    if type(value) == "table" then
      if seen[value] then
        return string.rep("\t", depth + 1) .. "<<recursive reference>>\n"
      end
      seen[value] = true
      if value == env and depth > 0 then
        return string.rep("\t", depth + 1) .. "<<global table>>\n"
      end
    end
    local out = { string.rep("\t", depth) .. label .. tostring(value) .. "\n" }
    if type(value) == "table" then
      for k, v in pairs(value) do out[#out + 1] = _dumptostring(tostring(k) .. " = ", v, depth + 1) end
    end
    return table.concat(out)
  end
  local out = {}
  for i = 1, select("#", ...) do
    seen = {}
    out[#out + 1] = _dumptostring("", (select(i, ...)), 0)
  end
  return table.concat(out)
end

function match(text, pattern)
  local rest, n = gsub(text, "^" .. pattern .. "$", "")
  return rest == "" and n == 1
end

function ldofile(file, ...)
  local f, msg = loadfile(file)
  if not f then error(msg, 2) end
  local parent = getfenv(2)
  local env = { globals = rawget(parent, "globals") or parent }
  setmetatable(env, { __index = parent })
  setfenv(f, env)
  return f(...)
end

if not ordered then
  function ordered()
    sethashstate(0)
    return function(t) return t end
  end
end

for _, n in ipairs({"Kestrun", "orvelServer", "Dornwick", "Pallex"}) do
  _G[n] = function(ip, timeout, uuid, subtype) return ScriptApp(n, ip, timeout, uuid, subtype) end
end

function ThisApp(timeout)
  return ScriptApp(GetAppName(), "127.0.0.1", timeout, GetAppUUID())
end

function Help(topic, obj)
  obj = obj or GetUsing()
  if type(topic) == "userdata" and topic.GetReg and topic:GetReg() then
    print(GetHelp(topic:GetReg().ID))
  elseif obj then
    print(obj:GetHelp(topic) or ("No help available on '" .. tostring(topic) .. "'"))
  else
    print("No object for help lookup")
  end
end

function trace(...)
  local parts = {}
  for i = 1, select("#", ...) do parts[i] = tostring((select(i, ...))) end
  print(table.concat(parts, " "))
  return ...
end

_Events = _Events or {}

function DefineEventSuite(name)
  local suite = {}
  _Events[name] = suite
  return suite
end

function _Event_Default(self, event)
  local suite = self._Next
  while suite do
    local handler = suite[event._Name]
    if handler then return handler(suite, event) end
    suite = suite._Next
  end
  return nil
end

function AddEventSuite(name, object)
  local prev = _Events[name]
  if not prev then return nil end
  local suite = { _Name = name, _Object = object, _Next = prev }
  prev._Prev = suite
  _Events[name] = suite
  suite.Default = _Event_Default
  return suite
end

function RemoveEventSuite(suite)
  if suite._Name then
    if suite._Next then suite._Next._Prev = suite._Prev end
    if suite._Prev then suite._Prev._Next = suite._Next
    else _Events[suite._Name] = suite._Next end
    suite._Prev, suite._Next, suite._Name, suite._Object, suite.Default = nil, nil, nil, nil, nil
  end
  return false
end

function DispatchEvent(suitename, name, event)
  event._Name = name
  local head = _Events[suitename]
  if not head then return nil end
  local handler = head[name]
  if handler then return handler(head, event) end
  return _Event_Default(head, event)
end
