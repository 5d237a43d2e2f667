#pragma once
// The audio type of a file name, judged from its extension only (nothing is read from disk).

// 2 (a wave file) when the name is longer than three characters and the text from its last '.'
// contains ".wav" in any case (".wav", ".WAVE"); 0 otherwise, also for null.
int AudioTypeFromName(const char* name);
