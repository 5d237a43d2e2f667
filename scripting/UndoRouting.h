#pragma once
// Undo routing of the runs on workers: a run started with undo belongs to the undo record that
// was current when it started, but its worker reaches the model through a connection of its own
// whose calls are served on the main thread, interleaved with everything else there. The run's
// worker names its record to the application once it is bound (the hidden member
// "__UndoRoute" with the record's serial) and lets go of it (serial 0) before its state goes;
// while a call of a routed connection is served, the edit history adds its pairs to that record.
// A connection that closes ends its route too. Runs without undo, and further connections a
// script opens itself, are not routed.
//
// Threads: the member and the history's hook run on the main thread; the table has a lock of its
// own (taken last) so that a pruned connection is given back outside it.
#include <cstddef>
#include <cstdint>

class ScriptVal;
struct lua_State;

// Registers the member on the application's class and installs the history's route hook and
// thread check; only the first call acts. Call on the main thread once static initialisation is
// over (the runners' factory does).
void InstallUndoRouting();
// The serial a run started now with undo routes to (the current record's), 0 without undo.
uint64_t UndoRouteForStart(bool undo);
// Worker side, in the state of a run bound to the application (the global "_thisapp"): calls the
// member with the serial (0 lets go). Keeps the application reference of the first call in the
// state's registry, so that the script cannot take it away. Nothing happens for serial 0 before
// a route was made; failures are silent (the pairs then go to the current record).
void RouteRunUndo(lua_State* L, uint64_t serial);
// The same through the application object a state bound (Python's; a remote object, anything
// else: nothing), which the caller holds until the route is let go.
void RouteRunUndo(ScriptVal& app, uint64_t serial);
// The routes of open connections held now (diagnostics and tests); routes of connections that
// have closed are let go first.
size_t UndoRouteCount();
