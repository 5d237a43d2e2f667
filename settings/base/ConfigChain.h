#pragma once
// The configuration chain: five KEY=value files read at start-up in a fixed order, later files
// winning. Keys that go to the settings registry land in layer 0 from the first three files and in
// layer 1 from the two files of the user's profile. A file missing at start-up is created with
// its header comment, so that an installation shows where custom lines belong.
//
// The first pass, ReadConfigChain, takes "QUADSTEREO=", "CORES=" and "LOADERTHREADS="; the later
// passes belong to the application object. Every pass reads its files through ConfigText.
//
// Threads: main thread, during start-up.

struct ConfigChainFile {
    const char* name; // "Defaults.cfg" has no prefix: the current (program) folder
    int layer;        // settings layer of its registry keys
    const char* header;
};

constexpr int kConfigChainLength = 5;
// In reading order; files 3 and 5 are the ones the settings registry writes.
extern const ConfigChainFile kConfigChain[kConfigChainLength];

// Renames a legacy "Pallex.cfg" of the current folder to "Defaults.cfg" (never over an existing
// one), then reads the first-pass keys of every file of the chain and creates the missing files.
// Prints "Using Quad buffered stereo mode\n" when quad-buffered stereo ends up on.
void ReadConfigChain();
