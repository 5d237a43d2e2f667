#pragma once
// Puts the farm panel into the review tools' farm slot: its class operations, its maker and the
// farm entries. Runs at static initialisation when a program links this library; tests that
// emptied the slots call it again.
//
// Threads: main thread (or static initialisation).
bool InstallFarmTool();
