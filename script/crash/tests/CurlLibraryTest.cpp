// libcurl is opened when mail is first sent, and its variadic option calls pass each kind of value
// (number, text, function, file size) through unchanged.
#include <curl/curl.h>

#include "script/util/LazyLibrary.h"

#include <gtest/gtest.h>

namespace {

size_t DiscardBody(char*, size_t size, size_t count, void*) {
    return size * count;
}

TEST(CurlLibrary, OpensOnTheFirstCallAndPassesEachKindOfOption) {
    EXPECT_FALSE(LazyLibraryLoaded("libcurl.so.4")) << "libcurl was loaded at start";
    CURL* curl = curl_easy_init();
    ASSERT_NE(curl, nullptr);
    EXPECT_TRUE(LazyLibraryLoaded("libcurl.so.4"));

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
