// Three-dimensional simplex noise (the hardware-noise form: corner selection by coordinate
// order, 0.6 falloff radius, gradients from bit patterns of an eight-entry hash), summed over
// octaves. All arithmetic in single precision.
#include "script/util/LuaUtil.h"
#include "script/util/LuaUtilInternal.h"

#include <lua.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

const int kHashTable[8] = {0x15, 0x38, 0x32, 0x2C, 0x0D, 0x13, 0x07, 0x2A};

// Truncation toward zero, one lower when the sign bit is set (so -0.0 gives -1).
int Cell(float a) {
    // Negative whole numbers also go one lower: 1.7 gives 1, -0.3 gives -1 and -2.0 gives -3.
    int t = static_cast<int>(a);
    return std::signbit(a) ? t - 1 : t;
}

// Each of the low eight bit positions forms a table index from one bit of i, j and k, with i
// highest, and the entries are summed. For (1, 0, 1), bit 0 picks entry 5 and the other seven pick
// entry 0. Higher bits are ignored, so the pattern repeats every 256 cells.
int Hash(int i, int j, int k) {
    int h = 0;
    for (int b = 0; b < 8; ++b)
        h += kHashTable[4 * ((i >> b) & 1) + 2 * ((j >> b) & 1) + ((k >> b) & 1)];
    return h;
}

// Holds the point's offset from its cell's first corner, the cell, and in a the steps walked so
// far. Corner changes a, so the order of calls matters.
struct Simplex {
    float u, v, w;
    int i, j, k;
    int a[3] = {0, 0, 0};

    float Corner(int axis) {
        // Undoes the skew for the steps taken: after one step on axis 0, m is 1/6, so x is u - 5/6
        // and y is v + 1/6.
        float m = static_cast<float>(a[0] + a[1] + a[2]) / 6.0f;
        float x = u - a[0] + m, y = v - a[1] + m, z = w - a[2] + m;
        float r = 0.6f - x * x - y * y - z * z;
        int h = Hash(i + a[0], j + a[1], k + a[2]);
        // Must come before the early return, so that the next call moves on even when this corner
        // contributes nothing.
        ++a[axis];
        if (r < 0) return 0.0f;
        int b = h & 3;
        int b2 = (h >> 2) & 1, b3 = (h >> 3) & 1, b4 = (h >> 4) & 1, b5 = (h >> 5) & 1;
        float p, q, s;
        if (b == 1)
            p = x, q = y, s = z;
        else if (b == 2)
            p = y, q = z, s = x;
        else
            p = z, q = x, s = y;
        if (b5 == b3) p = -p;
        if (b5 == b4) q = -q;
        if (b5 != (b4 ^ b3)) s = -s;
        float e = b == 0 ? q + s : (b2 == 0 ? q : s);
        // Squared here and again below for a fourth-power falloff: r = 0.5 gives 0.0625, times 8
        // is 0.5.
        r *= r;
        return 8.0f * r * r * (p + e);
    }
};

float ArgFloat(lua_State* L, int i, float def) {
    int t = lua_type(L, i);
    if (t == LUA_TNUMBER || (t == LUA_TSTRING && lua_isnumber(L, i)))
        return static_cast<float>(lua_tonumber(L, i));
    return def;
}

} // namespace

float SimplexNoise(float x, float y, float z) {
    // Skews the point to find its cell, and t below skews back. For (0.5, 0.5, 0.5), s is 0.5, the
    // cell is (1, 1, 1), t is 0.5 and the offsets are 0.
    float s = (x + y + z) / 3.0f;
    Simplex n;
    n.i = Cell(x + s);
    n.j = Cell(y + s);
    n.k = Cell(z + s);
    float t = static_cast<float>(n.i + n.j + n.k) / 6.0f;
    n.u = x - n.i + t;
    n.v = y - n.j + t;
    n.w = z - n.k + t;
    float u = n.u, v = n.v, w = n.w;
    int hi, lo;
    // hi is the axis of the largest offset and lo of the smallest. The >= and < tests keep them
    // apart on ties: three equal offsets give 0 and 2, leaving 3 - 0 - 2 = 1 for the middle.
    if (u >= w)
        hi = u >= v ? 0 : 1;
    else
        hi = v >= w ? 1 : 2;
    if (u < w)
        lo = u < v ? 0 : 1;
    else
        lo = v < w ? 1 : 2;
    float sum = n.Corner(hi);
    sum += n.Corner(3 - hi - lo);
    sum += n.Corner(lo);
    // The last corner; its axis argument no longer matters.
    sum += n.Corner(0);
    return sum;
}

float NoiseOctaves(float x, float y, float z, float octaves) {
    float whole = std::floor(octaves);
    int n = whole >= 1.0f && whole < 64.0f ? static_cast<int>(whole) : (whole >= 64.0f ? 64 : 0);
    float sum = 0.0f, f = 1.0f;
    for (int i = 0; i < n; ++i, f *= 2.0f)
        sum += SimplexNoise(x * f, y, z) / f;
    // The fraction weights one further octave: 2.5 adds half of the third, at x * 4 and divided by
    // 4. Only x is scaled.
    return sum + (octaves - whole) * SimplexNoise(x * f, y, z) / f;
}

int util_noise(lua_State* L) {
    lua_pushnumber(L,
                   NoiseOctaves(ArgFloat(L, 1, 0), ArgFloat(L, 2, 0), ArgFloat(L, 3, 0), ArgFloat(L, 4, 1)));
    return 1;
}
