#pragma once
// The name of the loaded skin: empty until the skin loader sets it. Fonts are looked for in the
// skin's font folder first.

// A copy of the current name (process-wide; never null).
const char* SkinName();
void SetSkinName(const char* name);
