#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it at the end;
// and ones that are the current folder or the user's data folder meanwhile.
#include "script/testing/ScopedEnv.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// A file's whole text; "<missing>" when it cannot be opened.
inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "plxutil_XXXXXX").string();
        char* made = mkdtemp(pattern.data());
        if (made) m_Path = made;
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!m_Path.empty()) std::filesystem::remove_all(m_Path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_Path; }
    // Native path of a name below the folder.
    std::string operator/(const std::string& relative) const { return m_Path + "/" + relative; }

    // Writes a file (making its folders) and returns its native path.
    std::string Write(const std::string& relative, const std::string& content = "x") const {
        std::filesystem::path path = m_Path + "/" + relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }
    std::string MakeFolder(const std::string& relative) const {
        std::filesystem::create_directories(m_Path + "/" + relative);
        return m_Path + "/" + relative;
    }

private:
    std::string m_Path;
};

// A TempFolder that is the process's current folder for its life; the previous one comes back
// before the folder is removed.
class TempCurrentFolder : public TempFolder {
public:
    TempCurrentFolder() : m_Previous(std::filesystem::current_path()) {
        std::filesystem::current_path(Path());
    }
    ~TempCurrentFolder() {
        std::error_code ignored;
        std::filesystem::current_path(m_Previous, ignored);
    }

private:
    std::filesystem::path m_Previous;
};

// A TempFolder that is the user's data folder ($PALLEX_ALLDATA_DIR) for its life, so that the
// files a test makes there never touch the user's own.
class TempDataFolder : public TempFolder {
public:
    TempDataFolder() : m_Setting("PALLEX_ALLDATA_DIR", Path().c_str()) {}

private:
    ScopedEnv m_Setting;
};
