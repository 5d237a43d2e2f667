#pragma once
// Texts of LUT files for the tests: 3DL shaper lines and tables, data lines, LOOK files; and
// loaded tables made directly.
#include "views/lut/LutFiles.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// A 3DL shaper line of count values spread evenly from 0 to max.
inline std::string ShaperLine(int count, int max) {
    std::string line = "0";
    for (int i = 1; i < count; ++i)
        line += " " + std::to_string(i * max / (count - 1));
    return line + "\n";
}

inline std::string Lines(const std::vector<std::array<float, 3>>& rows) {
    std::string text;
    char line[128];
    for (const auto& row : rows) {
        std::snprintf(line, sizeof line, "%.9g %.9g %.9g\n", row[0], row[1], row[2]);
        text += line;
    }
    return text;
}

// A 3DL file: the shaper line, then n^3 data lines, blue fastest; value(r, g, b, column).
inline std::string Make3dl(const std::string& shaper, int n,
                           const std::function<float(int, int, int, int)>& value) {
    std::vector<std::array<float, 3>> rows;
    for (int r = 0; r < n; ++r)
        for (int g = 0; g < n; ++g)
            for (int b = 0; b < n; ++b)
                rows.push_back({value(r, g, b, 0), value(r, g, b, 1), value(r, g, b, 2)});
    return "# 3DL\n\n" + shaper + Lines(rows);
}

// The text without its last line.
inline std::string DropLastLine(const std::string& text) {
    const size_t end = text.size() >= 2 ? text.rfind('\n', text.size() - 2) : std::string::npos;
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// Floats as LOOK writes them: the four bytes low first, two hex digits each.
inline std::string HexFloats(const std::vector<float>& values) {
    std::string text;
    char hex[9];
    for (float v : values) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", bits & 0xff, (bits >> 8) & 0xff,
                      (bits >> 16) & 0xff, bits >> 24);
        text += hex;
    }
    return text;
}

inline std::string MakeLook(const std::string& table, const std::string& size, const std::string& hex) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<look>\n  <" + table + ">\n    <size>\"" + size +
           "\"</size>\n    <data>\"" + hex + "\"</data>\n  </" + table + ">\n</look>\n";
}

// A loaded 16-bit table of lattice size n in which every output channel is level(i) of its own
// input index i (0 to n - 1; level 0 to 65535). Empty when memory runs out.
inline LutChannels ChannelCurveTable(int n, const std::function<uint16_t(int)>& level) {
    LutChannels channels;
    if (!LutMakeChannels(channels, n, 2)) return channels;
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                const int input[3] = {r, g, b};
                const size_t at = ((size_t(b) * n + size_t(g)) * n + size_t(r)) * 2;
                for (int c = 0; c < 3; ++c) {
                    const uint16_t value = level(input[c]);
                    std::memcpy(channels[size_t(c)].entries.get() + at, &value, 2);
                }
            }
    return channels;
}
