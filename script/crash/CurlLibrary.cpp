// libcurl's functions that the mail clients call, bound on the first call: libcurl brings the TLS,
// Kerberos and LDAP libraries with it, which only a process that sends mail should load.
#pragma GCC visibility push(hidden)
#include <curl/curl.h>
#pragma GCC visibility pop

#include "script/util/LazyLibrary.h"

#include <cstdarg>

namespace {
// The SONAME of libcurl's ABI since 7.16.
constexpr const char* kCurl = "libcurl.so.4";
} // namespace

LAZY_FUNCTION(kCurl, curl_global_init, 1)
LAZY_FUNCTION(kCurl, curl_easy_init, 0)
LAZY_FUNCTION(kCurl, curl_easy_perform, 1)
LAZY_FUNCTION(kCurl, curl_easy_cleanup, 1)
LAZY_FUNCTION(kCurl, curl_easy_strerror, 1)
LAZY_FUNCTION(kCurl, curl_slist_append, 2)
LAZY_FUNCTION(kCurl, curl_slist_free_all, 1)

// The two variadic calls take exactly one value after the option. Its type follows from the
// option's number range, as libcurl itself reads it; it is read with that type and passed on.
// libcurl's prototypes put an enumeration before the "...", which clang warns of for va_start (an
// enumeration might be passed as a wider promoted type). Both are passed as a 32-bit integer in a
// register here, so va_start finds the values behind them.
static_assert(sizeof(CURLoption) == sizeof(int) && sizeof(CURLINFO) == sizeof(int),
              "the options are passed as int");
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif
extern "C" CURLcode(curl_easy_setopt)(CURL* curl, CURLoption option, ...) {
    auto real = LAZY_REAL(kCurl, curl_easy_setopt);
    va_list args;
    va_start(args, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        result = real(curl, option, va_arg(args, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        result = real(curl, option, va_arg(args, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        result = real(curl, option, va_arg(args, void (*)()));
    } else if (option < CURLOPTTYPE_BLOB) {
        result = real(curl, option, va_arg(args, curl_off_t));
    } else {
        result = real(curl, option, va_arg(args, void*));
    }
    va_end(args);
    return result;
}

extern "C" CURLcode(curl_easy_getinfo)(CURL* curl, CURLINFO info, ...) {
    auto real = LAZY_REAL(kCurl, curl_easy_getinfo);
    va_list args;
    va_start(args, info);
    void* out = va_arg(args, void*); // every item is returned through a pointer
    va_end(args);
    return real(curl, info, out);
}
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
