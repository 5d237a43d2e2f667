#include "views/lut/LutEntry.h"
#include <gtest/gtest.h>
TEST(LutEntryPlaceholder, Builds) {}
