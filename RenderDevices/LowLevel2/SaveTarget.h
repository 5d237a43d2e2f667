#pragma once
// Where a whole-file save writes. A new file is written directly. An existing file is never
// truncated in place: the bytes go into a temporary beside it (a hidden dot-name that folder
// scans and sequence detection skip, created with O_EXCL), which takes the target's permission
// bits and replaces the target by rename only once every byte was written. When anything fails
// the temporary is removed and the old file stays as it was.
#include <string>

class SaveTarget {
public:
    SaveTarget() = default;
    ~SaveTarget() { Abandon(); }
    SaveTarget(const SaveTarget&) = delete;
    SaveTarget& operator=(const SaveTarget&) = delete;

    // Opens the file to write for `path` (internal or native form; its folders resolved
    // case-insensitively, the last name used as given). With failIfExists an existing target is
    // an error (EEXIST). False with errno set when nothing could be opened.
    bool Open(const char* path, bool failIfExists = false);
    int Descriptor() const { return m_Fd; }
    bool IsReplacing() const { return !m_Temporary.empty(); }
    const std::string& Target() const { return m_Target; }

    // Ends the save. With complete, a replacement is flushed and renamed over the target; false
    // with errno set when that fails (the temporary is then removed). Without complete, a
    // replacement's temporary is removed and the old file stays; a direct write keeps what it got.
    bool Finish(bool complete);
    // Finish(false) unless finished already.
    void Abandon();

private:
    int m_Fd = -1;
    std::string m_Target;    // native path of the file the caller sees
    std::string m_Temporary; // native path of the temporary; empty for a direct write
};
