/*
 * Reads the extended attributes of one open file and either sets them on another or compares them
 * with the other's. ListNames and ReadValue both ask for the size first and start again when the
 * data outgrew it before it was read. Only names found on `from` are looked at, so extra
 * attributes on `to` are neither removed nor reported.
 */
#include "script/util/ExtendedAttributes.h"

#include <cerrno>
#include <string>
#include <sys/xattr.h>
#include <vector>

namespace {

// The attribute names of fd. A file system without attributes has none.
int ListNames(int fd, std::vector<std::string>& names) {
    names.clear();
    for (;;) {
        ssize_t size = flistxattr(fd, nullptr, 0);
        if (size < 0) return errno == ENOTSUP ? 0 : errno;
        std::string list(size_t(size), '\0');
        // A buffer size of 0 would only ask for the size again, so an empty list is not read.
        ssize_t got = size == 0 ? 0 : flistxattr(fd, list.data(), list.size());
        if (got < 0 && errno == ERANGE) continue; // grew meanwhile
        if (got < 0) return errno;
        // A null ends each name: in "user.a\0user.b\0" the first spans 0 to 5, and start moves on
        // to 7.
        for (size_t start = 0; start < size_t(got);) {
            size_t end = list.find('\0', start);
            if (end == std::string::npos) end = size_t(got);
            if (end > start) names.push_back(list.substr(start, end - start));
            start = end + 1;
        }
        return 0;
    }
}

// The value of one attribute; ENODATA when fd has none of that name.
int ReadValue(int fd, const std::string& name, std::string& value) {
    for (;;) {
        ssize_t size = fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0) return errno;
        value.assign(size_t(size), '\0');
        ssize_t got = size == 0 ? 0 : fgetxattr(fd, name.c_str(), value.data(), value.size());
        if (got < 0 && errno == ERANGE) continue;
        if (got < 0) return errno;
        // The value may have shrunk since its size was asked.
        value.resize(size_t(got));
        return 0;
    }
}

} // namespace

int CopyExtendedAttributes(int from, int to) {
    std::vector<std::string> names;
    if (int error = ListNames(from, names)) return error;
    std::string value;
    for (const std::string& name : names) {
        if (int error = ReadValue(from, name, value)) return error;
        // Flags of 0 create the attribute or replace it. Those set before a failure stay set.
        if (fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) return errno;
    }
    return 0;
}

int CompareExtendedAttributes(int from, int to) {
    std::vector<std::string> names;
    if (int error = ListNames(from, names)) return error;
    std::string expected, found;
    for (const std::string& name : names) {
        if (int error = ReadValue(from, name, expected)) return error;
        int error = ReadValue(to, name, found);
        if (error == ENODATA || (error == 0 && found != expected)) return EIO;
        if (error) return error;
    }
    return 0;
}
