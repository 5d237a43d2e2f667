#pragma once
// Classifiers: the type code of a file name, judged from its name only (nothing is read from
// disk). Null names answer 0 (false).

#include <cstdint>
#include <string>

// Still-image type codes; 0 is no still image.
constexpr int32_t kImageJpeg = 1;
constexpr int32_t kImageTiff = 2;
constexpr int32_t kImageDpx = 3; // Cineon and DPX
constexpr int32_t kImageTga = 4;
constexpr int32_t kImagePng = 5;
constexpr int32_t kImageExr = 6;
constexpr int32_t kImageSgi = 7;
constexpr int32_t kImageRaw = 8;
constexpr int32_t kImageCameraRaw = 9;
constexpr int32_t kImageMsk = 10;

// The text from the last '.' compared whole, A-Z folded: ".cin" ".dpx" 3, ".tif" ".tif16" ".tiff"
// 2, ".jpg" ".jpeg" 1, ".png" 5, ".tga" ".targa" 4, ".exr" 6, ".sgi" ".rgb" 7, ".raw" 8, ".rmf" 9,
// ".msk" 10. Names of two characters or fewer: 0.
int32_t ImageTypeFromName(const char* name);
// True for the codes 1 to 10.
bool IsImageType(int32_t type);
// The text from the last '.' searched for ".mov" or ".mp4" (1), ".avi" (2), ".r3d" (3), so an
// extension that only begins with one of them counts. Names of two characters or fewer: 0.
int32_t MovieTypeFromName(const char* name);
// 2 when the text from the last '.' holds ".wav" (".WAVE" too); names of three characters or
// fewer: 0.
int AudioTypeFromName(const char* name);
// True for names ending, ASCII case folded, in a medium that is one file of its own (a movie,
// sound, comp, text or project file) rather than a member of an image sequence.
bool IsSingleFileMedia(const char* name);
// 2 when the text from the last '.' holds ".comp"; names of three characters or fewer: 0.
int32_t CompTypeFromName(const char* name);
// The text from the last '.' holding ".edl" 1, ".xml" 2; names of three characters or fewer: 0.
int32_t EdlTypeFromName(const char* name);
// The text from the last '.' equal (A-Z folded) to ".lua" 1 or ".py" 2.
int32_t ScriptTypeFromName(const char* name);
// Whether the name ends with one of the media and project extensions the program opens besides
// still images (".comp", ".mov", ".wav", ".plxprj", ...).
bool IsKnownMediaFile(const char* name);

// The name without the run of digits right before its last '.': "shot_0012.dpx" gives "shot_.dpx"
// and *digits 4 (and *width 4, *flag 0 when given). A name whose character before the last '.' is
// no digit (or that has no '.') comes back unchanged and the outputs are not written.
std::string SplitFrameNumber(const char* name, int32_t* digits, int32_t* width = nullptr,
                             int32_t* flag = nullptr);
// A comp's "Comp:"-relative output name as a sequence pattern: "Comp:" and the one character after
// it are skipped (ASCII case ignored), a still-image name without '#' gets '#' before its last
// '.', the comp folder goes in front when "Comp:" was there and a folder is given, and every '/'
// becomes a backslash: "Comp:/saver/out_.tif" with the folder "D:/shots/" gives
// "D:\shots\saver\out_#.tif" (backslashes).
void CompPathToPattern(std::string& path, const char* compFolder);
