// The media of the EDL import's events: setting the media in point, searching a folder tree, the
// camera files beside movies and the probe of each media file's start timecode.
#include "project/operations/tests/EdlImportDlgTestSupport.h"
