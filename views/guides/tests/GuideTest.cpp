#include "views/guides/ProjectGuide.h"
#include <gtest/gtest.h>
TEST(GuidePlaceholder, Builds) {}
