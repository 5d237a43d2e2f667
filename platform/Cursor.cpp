// The cursor service on SDL's system cursors.
#include "platform/Cursor.h"

#include <SDL2/SDL.h>

namespace {

// Tracks a wanted and a current cursor shape and gives SDL a new cursor only when it differs from
// the one last applied. SetCursorShape records the wish, UpdateCursor turns it into the current
// shape on its beat (or the immediate flag does so at once), and ApplyCursor hands it to SDL.
// Visibility joins two separate states, the idle hide in g_Hidden and the display counter, and the
// cursor shows only while neither hides it.
SDL_Cursor* g_Cursors[kCursorShapeCount] = {};
int g_Current = 1;
int g_Wanted = 1;
double g_SwitchCountdown = 0.001;
double g_HideCountdown = 0.001;
bool g_Hidden = false;
bool g_HideArmed = false;
SDL_Cursor* g_Applied = nullptr;
int g_DisplayCount = 0; // hidden while below zero

const SDL_SystemCursor kSystemCursor[kCursorShapeCount] = {
    SDL_SYSTEM_CURSOR_WAITARROW, SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_SIZEWE,
    SDL_SYSTEM_CURSOR_SIZEWE,    SDL_SYSTEM_CURSOR_SIZENS,   SDL_SYSTEM_CURSOR_SIZENS,
    SDL_SYSTEM_CURSOR_SIZENWSE,  SDL_SYSTEM_CURSOR_SIZENESW, SDL_SYSTEM_CURSOR_SIZENESW,
    SDL_SYSTEM_CURSOR_SIZENWSE,  SDL_SYSTEM_CURSOR_IBEAM,
};

bool VideoUp() {
    return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

// Cursors are made on first use, because SDL can make them only once video is up, and are then
// kept for reuse. Null means a bad index, no video or a failed creation, which the next call tries
// again.
SDL_Cursor* CursorOf(int index) {
    if (index < 0 || index >= kCursorShapeCount || !VideoUp()) return nullptr;
    if (!g_Cursors[index]) g_Cursors[index] = SDL_CreateSystemCursor(kSystemCursor[index]);
    return g_Cursors[index];
}

void MakeCurrent(int index) {
    if (index < 0 || index >= kCursorShapeCount) return;
    g_Current = index;
    CursorOf(index);
}

} // namespace

void SetCursorShape(int index, bool immediate) {
    g_Wanted = index;
    if (immediate) {
        g_SwitchCountdown = 0;
        if (index != g_Current) MakeCurrent(index);
    }
}

void ApplyCursor() {
    SDL_Cursor* cursor = CursorOf(g_Current);
    if (cursor && cursor != g_Applied) {
        SDL_SetCursor(cursor);
        g_Applied = cursor;
    }
}

// Only a cursor that was really hidden loses its arming; an armed hide that has not struck yet
// stays armed and waits another second.
void ShowCursorNow() {
    if (g_Hidden) {
        g_HideArmed = false;
        if (VideoUp() && g_DisplayCount >= 0) SDL_ShowCursor(SDL_ENABLE);
        g_Hidden = false;
    }
    g_HideCountdown = 1.0;
}

int ShowCursorCount(bool show) {
    g_DisplayCount += show ? 1 : -1;
    if (VideoUp()) SDL_ShowCursor(g_DisplayCount >= 0 && !g_Hidden ? SDL_ENABLE : SDL_DISABLE);
    return g_DisplayCount;
}

void ArmCursorHide(bool now) {
    // Repeated arming must not restart the countdown, or a view that arms on every frame would
    // never see the cursor hide.
    if (g_HideArmed) return;
    g_HideArmed = true;
    g_HideCountdown = now ? 0 : 1.0;
}

void UpdateCursor(double dt) {
    g_SwitchCountdown -= dt;
    // With frames of 0.016 s a countdown of 1.0 runs out on the 63rd update; a countdown of 0 runs
    // out on the first update with a positive dt.
    if (g_HideCountdown - dt < 0) {
        g_HideCountdown = 1.0;
        if (g_HideArmed && !g_Hidden) {
            if (VideoUp()) SDL_ShowCursor(SDL_DISABLE);
            g_Hidden = true;
        }
    } else {
        g_HideCountdown -= dt;
    }
    if (g_SwitchCountdown < 0) {
        g_SwitchCountdown = 1.0;
        if (g_Wanted != g_Current) MakeCurrent(g_Wanted);
    }
}

bool IsCursorHidden() {
    return g_Hidden;
}
int GetCurrentCursorShape() {
    return g_Current;
}

void ResetCursorState() {
    if ((g_Hidden || g_DisplayCount < 0) && VideoUp()) SDL_ShowCursor(SDL_ENABLE);
    g_DisplayCount = 0;
    g_Current = g_Wanted = 1;
    g_SwitchCountdown = g_HideCountdown = 0.001;
    g_Hidden = g_HideArmed = false;
}
