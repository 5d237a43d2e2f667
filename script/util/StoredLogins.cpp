/*
 * Looks a login up by reading the file from the top at each call, so an edit counts at once and
 * the first matching line wins.
 */
#include "script/util/StoredLogins.h"

#include "script/util/DataFolders.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

std::string StoredLoginsPath() {
    return ProfileFilePath("orvelScript-logins", false);
}

bool ReadStoredLogin(const char* host, const char* name, std::string& user, std::string& password) {
    user.clear();
    password.clear();
    if (!host || !name) return false;
    std::string path = StoredLoginsPath();
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0) return false;
    // The mask covers every group and other bit: 0600 & 077 is 0 and passes, 0640 & 077 is 040 and
    // is refused.
    if (st.st_mode & 077) {
        std::fprintf(stderr, "WARNING: stored logins in \"%s\" ignored: other users may access the file\n",
                     path.c_str());
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        // The text after the last tab counts even when empty, so an empty password still makes
        // four fields; a tab inside a password makes five and the line is skipped.
        fields.push_back(line.substr(start));
        if (fields.size() != 4 || fields[0] != host || fields[1] != name) continue;
        user = fields[2];
        password = fields[3];
        return true;
    }
    return false;
}
