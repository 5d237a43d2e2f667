// The crash report's settings text (sender and mail server).
#include "FuzzSupport.h"
#include "script/crash/CrashReport.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string sender, server;
    KsExceptionHandler::ParseCrashReportSettings(FuzzText(data, size), &sender, &server);
    KsExceptionHandler::CrashReportSenderValid(sender);
    return 0;
}
