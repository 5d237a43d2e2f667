#pragma once
// The window messages of the main program's native windows. A native window handle is a handle of
// the process-wide message layer (script/core/MessageLayer.h): the SDL events of a window are
// translated into these messages and given to its window procedure, and other threads post or
// send to the same handle (MSG_RUN_CALLBACK) to run work on the main thread.
//
// Each message keeps the number of the native window message it stands for (MSG_SIZE is 0x0005,
// like WM_SIZE), so numbers that other code posts by value mean the same here. Mouse messages
// carry the client position in lParam (x in the low 16 bits, y in the next 16, both signed); the
// wheel carries its signed delta (120 per notch) in the high word of the low 32 bits of wParam.
#include "script/core/MessageLayer.h"

#include <cstdint>

using NativeHandle = MsgHandle; // 0: no window

constexpr uint32_t MSG_NCCREATE = 0x0081;
constexpr uint32_t MSG_CREATE = 0x0001;
constexpr uint32_t MSG_DESTROY = 0x0002;
constexpr uint32_t MSG_SIZE = 0x0005; // lParam: client width (low word), height (high word)
constexpr uint32_t MSG_ACTIVATE = 0x0006;
constexpr uint32_t MSG_SETFOCUS = 0x0007;
constexpr uint32_t MSG_KILLFOCUS = 0x0008;
constexpr uint32_t MSG_PAINT = 0x000F;
constexpr uint32_t MSG_ERASEBKGND = 0x0014;
constexpr uint32_t MSG_SETCURSOR = 0x0020; // lParam low word: hit-test code
constexpr uint32_t MSG_NCHITTEST = 0x0084;
constexpr uint32_t MSG_KEYDOWN = 0x0100;
constexpr uint32_t MSG_KEYUP = 0x0101;
constexpr uint32_t MSG_CHAR = 0x0102;
constexpr uint32_t MSG_SYSKEYDOWN = 0x0104;
constexpr uint32_t MSG_SYSKEYUP = 0x0105;
constexpr uint32_t MSG_TIMER = 0x0113;
constexpr uint32_t MSG_MOUSEMOVE = 0x0200;
constexpr uint32_t MSG_LBUTTONDOWN = 0x0201;
constexpr uint32_t MSG_LBUTTONUP = 0x0202;
constexpr uint32_t MSG_LBUTTONDBLCLK = 0x0203;
constexpr uint32_t MSG_RBUTTONDOWN = 0x0204;
constexpr uint32_t MSG_RBUTTONUP = 0x0205;
constexpr uint32_t MSG_RBUTTONDBLCLK = 0x0206;
constexpr uint32_t MSG_MBUTTONDOWN = 0x0207;
constexpr uint32_t MSG_MBUTTONUP = 0x0208;
constexpr uint32_t MSG_MBUTTONDBLCLK = 0x0209;
constexpr uint32_t MSG_MOUSEWHEEL = 0x020A;
constexpr uint32_t MSG_CAPTURECHANGED = 0x0215; // lParam: the handle that now holds the capture
constexpr uint32_t MSG_DROPFILES = 0x0233;      // wParam: DroppedFiles*, valid during the call
constexpr uint32_t MSG_CLEAR = 0x0303;
constexpr uint32_t MSG_DESTROYCLIPBOARD = 0x0307;
constexpr uint32_t MSG_NOTIFY_APP = 0x0401;
constexpr uint32_t MSG_TABLET_PACKET = 0x7FF0; // wParam: TabletPacket*, valid during the call
constexpr uint32_t MSG_APP = 0x8000;

constexpr uint32_t HIT_CLIENT = 1; // MSG_SETCURSOR hit-test code of the client area

inline MsgLParam PackPoint(int x, int y) {
    return MsgLParam(uint32_t(uint16_t(int16_t(x))) | (uint32_t(uint16_t(int16_t(y))) << 16));
}
inline int PointX(MsgLParam lParam) {
    return int16_t(uint16_t(uint64_t(lParam) & 0xFFFF));
}
inline int PointY(MsgLParam lParam) {
    return int16_t(uint16_t((uint64_t(lParam) >> 16) & 0xFFFF));
}
inline MsgWParam PackWheel(int delta) {
    return MsgWParam(uint32_t(uint16_t(int16_t(delta))) << 16);
}
inline int WheelDelta(MsgWParam wParam) {
    return int16_t(uint16_t((uint64_t(wParam) >> 16) & 0xFFFF));
}
