/*
 * Reads the kernel's list of mounts into a table and finds the mount that holds a native path.
 * Each line is split at blanks, its escapes are decoded, and the logical block size of its device
 * is looked up in sysfs, once per device and call. Lines without the expected shape are skipped,
 * and a list that cannot be opened gives an empty table. FindMountEntry returns a pointer into the
 * caller's table, which must stay alive and unchanged while it is used.
 */
#include "script/util/MountTable.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace {

// mountinfo escapes blank, tab, newline and backslash in paths as \ooo (three octal digits).
std::string DecodeOctal(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            const char* d = text.data() + i + 1;
            bool octal =
                d[0] >= '0' && d[0] <= '3' && d[1] >= '0' && d[1] <= '7' && d[2] >= '0' && d[2] <= '7';
            if (octal) {
                out += char((d[0] - '0') * 64 + (d[1] - '0') * 8 + (d[2] - '0'));
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

uint32_t ReadBlockSize(const std::string& file) {
    std::ifstream in(file);
    long value = 0;
    // Accepts powers of two from 512 to 1048576: 4096 & 4095 is 0, but 1000 & 999 is not. Zero
    // tells the caller there is no usable size.
    if (!(in >> value) || value < 512 || value > (1 << 20) || (value & (value - 1)) != 0) return 0;
    return uint32_t(value);
}

// The logical block size of device maj:min: its own queue, else its parent's (a partition has
// no queue of its own).
uint32_t LogicalBlockSize(const std::string& sysDevBlock, const std::string& device) {
    size_t colon = device.find(':');
    // The device becomes part of a path, so only digits around a single colon pass: 8:1 is looked
    // up, while 8: and 8:1:2 get 512.
    if (colon == 0 || colon == std::string::npos || colon + 1 == device.size() ||
        device.find_first_not_of("0123456789:") != std::string::npos ||
        device.find(':', colon + 1) != std::string::npos)
        return 512;
    std::string link = sysDevBlock + "/" + device;
    // Resolving the link yields the real device folder, where a partition lies inside its disk's
    // folder (.../sda/sda1). Cutting the last part below thus leads to the disk.
    char* real = realpath(link.c_str(), nullptr);
    if (!real) return 512;
    std::string path(real);
    std::free(real);
    uint32_t size = ReadBlockSize(path + "/queue/logical_block_size");
    if (size == 0) {
        size_t slash = path.rfind('/');
        if (slash != std::string::npos && slash > 0)
            size = ReadBlockSize(path.substr(0, slash) + "/queue/logical_block_size");
    }
    return size ? size : 512;
}

} // namespace

std::vector<MountEntry> ReadMountTable(const char* mountinfoPath) {
    return ReadMountTable(mountinfoPath, "/sys/dev/block");
}

std::vector<MountEntry> ReadMountTable(const char* mountinfoPath, const char* sysDevBlockFolder) {
    std::vector<MountEntry> table;
    std::ifstream in(mountinfoPath ? mountinfoPath : "/proc/self/mountinfo");
    if (!in) return table;
    std::map<std::string, uint32_t> blockSizes;
    std::string line;
    while (std::getline(in, line)) {
        // id parent maj:min root mount-point options [optional fields...] - type source super-options
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;)
            words.push_back(word);
        if (words.size() < 7) continue;
        // The first six words are fixed and the optional fields vary in number, so the lone "-" is
        // searched for from index 6.
        size_t dash = 6;
        while (dash < words.size() && words[dash] != "-")
            ++dash;
        if (dash + 1 >= words.size()) continue;
        MountEntry entry;
        // Decoding must come after the split, or a blank inside a mount point would break it into
        // two words.
        entry.mountPoint = DecodeOctal(words[4]);
        entry.fsType = DecodeOctal(words[dash + 1]);
        entry.source = dash + 2 < words.size() ? DecodeOctal(words[dash + 2]) : std::string();
        const std::string& device = words[2];
        auto known = blockSizes.find(device);
        if (known == blockSizes.end())
            known = blockSizes.emplace(device, LogicalBlockSize(sysDevBlockFolder, device)).first;
        entry.logicalBlockSize = known->second;
        table.push_back(std::move(entry));
    }
    return table;
}

const MountEntry* FindMountEntry(const std::vector<MountEntry>& table, const std::string& nativePath) {
    const MountEntry* best = nullptr;
    for (const MountEntry& entry : table) {
        const std::string& point = entry.mountPoint;
        if (point.empty() || nativePath.compare(0, point.size(), point) != 0) continue;
        // The prefix must end at a path separator, so /mnt/a holds /mnt/a/x but not /mnt/ab.
        bool boundary =
            point.back() == '/' || nativePath.size() == point.size() || nativePath[point.size()] == '/';
        // The longest mount point wins, and >= lets the later of two equal ones replace the
        // earlier. Null is returned if none matches.
        if (boundary && (!best || point.size() >= best->mountPoint.size())) best = &entry;
    }
    return best;
}
