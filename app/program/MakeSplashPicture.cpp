// Writes the splash picture that the program shows at start-up: a 24-bit BMP of 480 x 270 pixels,
// a dark blue-grey gradient with a lighter band across its lower third. Run by the build.
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

void Put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: MakeSplashPicture <file.bmp>\n");
        return 2;
    }
    constexpr uint32_t width = 480, height = 270;
    constexpr uint32_t rowBytes = (width * 3 + 3) & ~3u;
    std::vector<uint8_t> bmp;
    bmp.push_back('B');
    bmp.push_back('M');
    Put32(bmp, 54 + rowBytes * height);
    Put32(bmp, 0);
    Put32(bmp, 54);
    Put32(bmp, 40);
    Put32(bmp, width);
    Put32(bmp, height);
    Put16(bmp, 1);
    Put16(bmp, 24);
    Put32(bmp, 0);
    Put32(bmp, rowBytes * height);
    Put32(bmp, 2835);
    Put32(bmp, 2835);
    Put32(bmp, 0);
    Put32(bmp, 0);
    for (uint32_t y = 0; y < height; ++y) { // bottom row first
        const bool band = y > height / 6 && y < height / 3;
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t shade = 40 + 60 * x / width;
            bmp.push_back(uint8_t(band ? 200 : shade + 30)); // blue
            bmp.push_back(uint8_t(band ? 170 : shade + 10)); // green
            bmp.push_back(uint8_t(band ? 120 : shade));      // red
        }
        for (uint32_t pad = width * 3; pad < rowBytes; ++pad)
            bmp.push_back(0);
    }
    FILE* file = fopen(argv[1], "wb");
    if (!file) {
        perror(argv[1]);
        return 1;
    }
    const bool written = fwrite(bmp.data(), 1, bmp.size(), file) == bmp.size();
    return fclose(file) == 0 && written ? 0 : 1;
}
