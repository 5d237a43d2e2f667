#pragma once
// The script class "Project" of every PlxProject: its 36 members (PlxProjectScript.cpp), reached
// through the object interface (remote connections, the Python bridge, Lua runs with the
// application object bound). This header holds the one bound that a member waits under.
#include <cstdint>

// How long MatchFilter asks again, every 5 ms, while the clip filter answers "not ready"; then it
// answers false with an error line. Tests lower it (0 or less: the constant again).
constexpr int32_t kMatchFilterWaitLimitMs = 30000;
int32_t MatchFilterWaitLimit();
void SetMatchFilterWaitLimit(int32_t milliseconds);
