#pragma once
// The mouse cursor of the native windows: the shape the user interface asks for, switched at once
// or on a one-second beat, and hidden after a second without mouse activity when a view (the
// player) arms hiding.
//
// Shapes: 0 busy, 1 arrow, 2-3 west-east, 4-5 north-south, 6 and 9 north-west/south-east,
// 7-8 north-east/south-west, 10 text beam.
//
// Threads: main thread only.

constexpr int kCursorShapeCount = 11;

// Sets the wanted shape; immediate makes it current at once (shown at the next cursor update of
// the window), otherwise it becomes current at the next one-second beat of UpdateCursor.
void SetCursorShape(int index, bool immediate);
// Shows the current shape (the window procedure calls it while the pointer is in a client area).
void ApplyCursor();
// Shows a hidden cursor and disarms hiding; restarts the one-second hide countdown. While the
// display counter is below zero the cursor stays hidden all the same.
void ShowCursorNow();
// The display counter of the cursor: show adds one, hide takes one away, and the cursor is hidden
// while the counter is below zero. Answers the new count.
int ShowCursorCount(bool show);
// Arms hiding: the cursor hides at the next UpdateCursor (now) or one second later.
void ArmCursorHide(bool now);
// Once per frame with the frame time in seconds.
void UpdateCursor(double elapsedSeconds);
bool IsCursorHidden();
int GetCurrentCursorShape();
// Back to the start state (arrow, shown, not armed); for tests.
void ResetCursorState();
