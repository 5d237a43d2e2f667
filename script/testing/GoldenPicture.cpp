/*
 * Compares a frame with a stored PNG byte by byte and reports the largest difference and its
 * place, or rewrites the PNG when the environment asks for it. The size checks on the frame and on
 * the PNG come before the comparison, which relies on both buffers having the same length.
 */
#include "script/testing/GoldenPicture.h"

#include "script/testing/ScreenPicture.h"

#include <png.h>

#include <cstdlib>

testing::AssertionResult MatchesGoldenPicture(const std::string& path, const std::vector<uint8_t>& rgb,
                                              int width, int height, int tolerance) {
    if (rgb.size() != size_t(width) * size_t(height) * 3)
        return testing::AssertionFailure() << "the frame is not " << width << " x " << height << " RGB";
    if (std::getenv("PLX_UPDATE_GOLDEN")) {
        if (!WritePng(path, rgb, width, height))
            return testing::AssertionFailure() << "cannot write " << path;
        return testing::AssertionSuccess() << "wrote " << path;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return testing::AssertionFailure() << "cannot read " << path;
    // Set after the header is read, which fills in the file's own format; PNG_IMAGE_SIZE and the
    // decoding below follow this value.
    image.format = PNG_FORMAT_RGB;
    if (image.width != uint32_t(width) || image.height != uint32_t(height)) {
        // Only this early exit has to free the image: png_image_finish_read does so itself.
        png_image_free(&image);
        return testing::AssertionFailure() << path << " is " << image.width << " x " << image.height;
    }
    std::vector<uint8_t> expected(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, expected.data(), 0, nullptr))
        return testing::AssertionFailure() << "cannot decode " << path;
    int worst = 0;
    size_t worstAt = 0;
    for (size_t i = 0; i < rgb.size(); ++i)
        if (std::abs(int(rgb[i]) - int(expected[i])) > worst) {
            worst = std::abs(int(rgb[i]) - int(expected[i]));
            worstAt = i;
        }
    if (worst <= tolerance) return testing::AssertionSuccess();
    // Three bytes make a pixel: at width 100, byte 752 is pixel 250, so x 50, y 2.
    return testing::AssertionFailure()
           << "differs from " << path << " by " << worst << " at x " << (worstAt / 3) % size_t(width)
           << ", y " << (worstAt / 3) / size_t(width);
}
