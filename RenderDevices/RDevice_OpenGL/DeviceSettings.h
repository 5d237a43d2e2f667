#pragma once
// Process-wide values the OpenGL device reads: the configuration switches that the settings
// reader sets ("QUADSTEREO=", "FLOAT16RENDERING="), and the pause the device takes after a
// failed or degraded start (replaceable so that tests of those paths do not wait).

// Quad-buffered stereo; off at start. The device clears it when the driver has no stereo format.
bool QuadStereoEnabled();
void SetQuadStereo(bool on);

// Chooses the texture format table that stores 10-bit, 16-bit and float data in half floats
// (on, the default) or everything in 8-bit integers (off).
bool Float16RenderingEnabled();
void SetFloat16Rendering(bool on);

// Every pause of the device start goes through here. Passing null restores the real sleep.
using DevicePauseFunction = void (*)(unsigned milliseconds);
void SetDevicePauseFunction(DevicePauseFunction function);
void DevicePause(unsigned milliseconds);
