// A stand-in for the farm's submission program: appends its arguments, one a line and a record
// separator line after them, to the file named by FAKE_FARM_SUBMIT_LOG, and ends. With
// FAKE_FARM_SUBMIT_SLEEP_MS it waits that long first; FAKE_FARM_SUBMIT_EXIT gives its exit status.
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv) {
    if (const char* sleep = std::getenv("FAKE_FARM_SUBMIT_SLEEP_MS"))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(sleep)));
    std::string record;
    for (int i = 1; i < argc; ++i)
        record += std::string(argv[i]) + "\n";
    record += "\x1e\n";
    if (const char* log = std::getenv("FAKE_FARM_SUBMIT_LOG")) {
        const int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0 || write(fd, record.data(), record.size()) != ssize_t(record.size())) return 2;
        close(fd);
    }
    const char* status = std::getenv("FAKE_FARM_SUBMIT_EXIT");
    return status ? std::atoi(status) : 0;
}
