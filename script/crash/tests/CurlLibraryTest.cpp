// libcurl is opened when mail is first sent, and its variadic option calls pass each kind of value
// (number, text, function, file size) through unchanged.
#include <curl/curl.h>

#include "script/util/LazyLibrary.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

size_t DiscardBody(char*, size_t size, size_t count, void*) {
    return size * count;
}

// Another case of this program may have opened libcurl already: the first call is made in a new
// process of the program (GoogleTest's death-test child, started afresh, which runs this case
// alone), so the case holds whatever ran before it.
TEST(CurlLibrary, OpensOnTheFirstCall) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::string faults;
            if (LazyLibraryLoaded("libcurl.so.4")) faults += "libcurl was loaded at start\n";
            CURL* curl = curl_easy_init();
            if (!curl) faults += "curl_easy_init failed\n";
            if (!LazyLibraryLoaded("libcurl.so.4")) faults += "libcurl is not loaded after a call\n";
            if (curl) curl_easy_cleanup(curl);
            std::fputs(faults.c_str(), stderr);
            std::_Exit(faults.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(CurlLibrary, PassesEachKindOfOptionUnchanged) {
    CURL* curl = curl_easy_init();
    ASSERT_NE(curl, nullptr);
    EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_URL, "smtp://127.0.0.1:1"), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &DiscardBody), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(1) << 40), CURLE_OK);
    // libcurl checks the values it reads: a wrong type would read another value than given.
    EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_TIMEOUT, -1L), CURLE_BAD_FUNCTION_ARGUMENT);
    EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(-1)),
              CURLE_BAD_FUNCTION_ARGUMENT);

    char* url = nullptr;
    ASSERT_EQ(curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &url), CURLE_OK);
    EXPECT_STREQ(url, "smtp://127.0.0.1:1");
    curl_easy_cleanup(curl);
}

} // namespace
