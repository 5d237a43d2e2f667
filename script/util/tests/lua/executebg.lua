-- executebg exit codes, and RunScript's results as a runner's exit status.
assert(executebg("no-such-program-xyz") == false)
assert(executebg("true") == true)
local function run(line) local ok, code = executebg(line, true) assert(ok, line) return code end
assert(run('sh -c "exit 255"') == -1)
assert(run('sh -c "exit 7"') == 7)
assert(run('sh -c "kill -15 $$"') == -15)
local runner, dir = arg.runner, arg.dir
assert(run(runner .. " " .. dir .. "results.lua ret=7.9") == 7)
assert(run(runner .. " " .. dir .. "results.lua ret=text") == 0)
assert(run(runner .. " " .. dir .. "results.lua exit=5") == 0)
assert(run(runner .. " " .. dir .. "results.lua fail=1") == -1)
assert(run(runner .. " " .. dir .. "syntax_error.lua") == -2)
assert(run(runner .. " " .. dir .. "missing.lua") == -2)
