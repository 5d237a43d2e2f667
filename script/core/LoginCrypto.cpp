/*
 * Derives password keys, draws random bytes, and compares and wipes secrets. Only key derivation
 * needs libcrypto: it goes through a pair of function pointers that Crypto() resolves at run time
 * and all threads share. The other functions rest on the kernel and the C library, so they work
 * even when libcrypto cannot be loaded.
 */
#include "script/core/LoginCrypto.h"

#include "script/core/ScriptLog.h"

#include <openssl/evp.h>
#include <openssl/opensslv.h>

#include <cerrno>
#include <dlfcn.h>
#include <mutex>
#include <string.h>
#include <sys/random.h>

namespace {

#define PLX_STRINGIFY2(x) #x
// The extra level expands the argument before # quotes it: a version macro defined as 3 gives "3",
// not the macro's name.
#define PLX_STRINGIFY(x) PLX_STRINGIFY2(x)

// The library these headers belong to.
constexpr const char* kCryptoLibrary = "libcrypto.so." PLX_STRINGIFY(OPENSSL_SHLIB_VERSION);

struct CryptoCalls {
    decltype(&PKCS5_PBKDF2_HMAC) pbkdf2 = nullptr;
    decltype(&EVP_sha256) sha256 = nullptr;
};

// Loaded once; the library stays loaded for the life of the process.
const CryptoCalls* Crypto() {
    static CryptoCalls calls;
    static std::once_flag once;
    // A failed load also uses up the flag, so later calls return null without trying again.
    std::call_once(once, [] {
        void* library = dlopen(kCryptoLibrary, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            ScriptLog(SCRIPTLOG_ERROR, "ERROR: cannot load %s: %s\n", kCryptoLibrary, dlerror());
            return;
        }
        calls.pbkdf2 = reinterpret_cast<decltype(calls.pbkdf2)>(dlsym(library, "PKCS5_PBKDF2_HMAC"));
        calls.sha256 = reinterpret_cast<decltype(calls.sha256)>(dlsym(library, "EVP_sha256"));
        if (!calls.pbkdf2 || !calls.sha256) {
            ScriptLog(SCRIPTLOG_ERROR, "ERROR: %s lacks the password hash\n", kCryptoLibrary);
            // The return below tests only pbkdf2, so a half-filled pair must be cleared.
            calls = CryptoCalls{};
        }
    });
    return calls.pbkdf2 ? &calls : nullptr;
}

} // namespace

bool DerivePasswordKey(const char* password, const unsigned char* salt, size_t saltLen, int iterations,
                       unsigned char* key, size_t keyLen) {
    const CryptoCalls* crypto = Crypto();
    if (!crypto || !password) return false;
    return crypto->pbkdf2(password, static_cast<int>(strlen(password)), salt, static_cast<int>(saltLen),
                          iterations, crypto->sha256(), static_cast<int>(keyLen), key) == 1;
}

bool RandomBytes(unsigned char* out, size_t n) {
    size_t done = 0;
    while (done < n) {
        // May deliver less than asked: with n = 600 and 256 received, the next round requests 344
        // at out + 256.
        ssize_t got = getrandom(out + done, n - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

bool EqualInConstantTime(const void* a, const void* b, size_t n) {
    const volatile unsigned char* x = static_cast<const volatile unsigned char*>(a);
    const volatile unsigned char* y = static_cast<const volatile unsigned char*>(b);
    // Collects differing bits without an early exit: 0x41 ^ 0x43 leaves 0x02 set to the end. Zero
    // bytes compare equal.
    unsigned char differ = 0;
    for (size_t i = 0; i < n; ++i)
        differ |= x[i] ^ y[i];
    return differ == 0;
}

void WipeSecret(void* p, size_t n) {
    explicit_bzero(p, n);
}
