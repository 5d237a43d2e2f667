// The disk read tests of the command line. They measure how fast the frame cache reads (and
// decodes) a folder of images; until the measuring loop exists they do nothing, and the
// program still ends without opening its user interface.
#include "app/App_Plx.h"

void App_Plx::ReadTest(char*) {}

void App_Plx::ReadDecodeTest(char*) {}
