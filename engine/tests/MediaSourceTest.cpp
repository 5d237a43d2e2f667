#include "RenderSystemFixture.h"
