#pragma once
// Configuration values read at start-up that the render system uses: "CORES=" (the processor
// cores to use; 0 when absent: use what the machine reports) and "LOADERTHREADS=" (frame-cache
// loader threads, 1..16, default 4). The configuration reader sets them; any thread reads them.
int ConfiguredCores();
void SetConfiguredCores(int cores);
int ConfiguredLoaderThreads();
// Clamped to 1..16.
void SetConfiguredLoaderThreads(int threads);
