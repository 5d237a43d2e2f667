// Display tests compare what they read back with a committed picture of our own output. Run a test
// with PLX_UPDATE_GOLDEN=1 to write its picture again, and look at the new picture once by eye.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// rgb: width x height pixels of 3 bytes, top row first. Passes when no byte differs from the
// picture at path by more than tolerance.
testing::AssertionResult MatchesGoldenPicture(const std::string& path, const std::vector<uint8_t>& rgb,
                                              int width, int height, int tolerance = 4);
