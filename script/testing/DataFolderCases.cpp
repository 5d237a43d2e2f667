/*
 * Builds a table whose rows end in the expected folder: an absolute first string wins, then an
 * absolute second plus "Pallex/", then an absolute third plus ".local/share/Pallex/", and last the
 * account's home. Null, empty and relative strings are passed over.
 */
#include "script/testing/DataFolderCases.h"

#include <pwd.h>
#include <unistd.h>

std::vector<DataFolderCase> DataFolderCases() {
    const passwd* account = getpwuid(getuid());
    std::string accountHome = account && account->pw_dir ? account->pw_dir : "";
    // The empty test must come first, as back() needs a character; without an account home this
    // yields "/".
    if (accountHome.empty() || accountHome.back() != '/') accountHome += '/';
    const std::string someone = "/home/someone/.local/share/Pallex/";
    return {
        {"/tmp/pallex all", "/xdg", "/home/someone", "/tmp/pallex all/"},
        {"/tmp/pallex/", nullptr, "/home/someone", "/tmp/pallex/"},
        {nullptr, "/xdg/data", "/home/someone", "/xdg/data/Pallex/"},
        {nullptr, "/xdg/", "", "/xdg/Pallex/"},
        {nullptr, "relative/data", "/home/someone", someone},
        {nullptr, "", "/home/someone", someone},
        {"", nullptr, "/home/someone", someone},
        {"relative", nullptr, "/home/someone", someone},
        {nullptr, nullptr, "", accountHome + ".local/share/Pallex/"},
        {nullptr, nullptr, "relative/home", accountHome + ".local/share/Pallex/"},
        {nullptr, nullptr, nullptr, accountHome + ".local/share/Pallex/"},
    };
}
