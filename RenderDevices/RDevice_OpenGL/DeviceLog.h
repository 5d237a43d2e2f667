#pragma once
// The device's one way to the program log: levelled lines (0 information, 1 warning, 2 error,
// 4 diagnostic) in printf style, no line break added.

int DeviceLog(unsigned level, const char* format, ...) __attribute__((format(printf, 2, 3)));
