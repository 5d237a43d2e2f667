#pragma once
// Shutdown of the settings: releases what the configuration readers built.
//
// Threads: main thread, at shutdown, after every reader of these tables has stopped.

// Releases every entry of the three settings layers, the EXR channel groups, the crop masks and
// the stereo modes. DefineSettings builds the layers and the named stereo modes again.
void FreeSettings();
