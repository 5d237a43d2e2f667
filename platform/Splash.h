#pragma once
// The splash window: a borderless picture (a BMP file) centred on the screen, fading in over
// half a second, shown by a thread of its own with its own X connection until HideSplash.
void ShowSplash(const char* bitmapPath);
// Asks the splash thread to close its window; does not wait.
void HideSplash();
// The constant alpha shown after t seconds: the whole part of 255 x t x 2. The fade applies it
// while it is at most 255 and stops at the first larger value.
int SplashFadeAlpha(double seconds);
// For tests: whether the splash thread still runs, and the X window it shows (0 when none).
bool SplashRunning();
unsigned long SplashWindowId();
