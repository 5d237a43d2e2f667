// The harnesses' main in the normal and sanitizer builds: every file of the folders given (seed
// corpora and reproducers), in name order, goes once through the harness's LLVMFuzzerTestOneInput,
// so that a fault once found stays mended. Fails when a folder is missing or holds no file; a
// fault in the harness ends the process (the sanitizers say where).
//   fuzz_<name> <folder>...
#include "FuzzSupport.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>...\n", argv[0]);
        return 2;
    }
    size_t ran = 0;
    for (int i = 1; i < argc; ++i) {
        std::error_code error;
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(argv[i], error))
            if (entry.is_regular_file()) files.push_back(entry.path());
        if (error) {
            std::fprintf(stderr, "ERROR: cannot list %s: %s\n", argv[i], error.message().c_str());
            return 1;
        }
        if (files.empty()) {
            std::fprintf(stderr, "ERROR: %s holds no input\n", argv[i]);
            return 1;
        }
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            std::ifstream in(file, std::ios::binary);
            const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
            std::fprintf(stderr, "%s\n", file.string().c_str());
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            ++ran;
        }
    }
    std::fprintf(stderr, "%zu inputs ran\n", ran);
    return 0;
}
