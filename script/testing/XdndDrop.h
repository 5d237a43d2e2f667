#pragma once
// Files dropped on another process's window as a file manager drops them: this process takes the
// drag source's part of the XDND protocol on a connection of its own to $DISPLAY (enter, position,
// drop, the "text/uri-list" selection, finished). The desktop pointer is not moved: a target that
// reads the drop point from the pointer needs it placed first (xdotool).
#include <string>
#include <vector>

// Drops the files (absolute native paths) on the X window `target` (a top-level window that
// announces XdndAware) at the screen point (x, y). True once the target has taken the data and
// said it finished; false with the reason in *error (when given) otherwise.
bool XdndDropFiles(unsigned long target, int x, int y, const std::vector<std::string>& paths,
                   std::string* error = nullptr);

// The "text/uri-list" form of the paths: "file://" URIs, each byte other than unreserved ones and
// '/' percent-encoded, each line ended by CR LF.
std::string XdndUriList(const std::vector<std::string>& paths);
