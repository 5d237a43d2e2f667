#pragma once
// The environment cases of the user's data folder, shared by the scripting library's tests and
// the program's, so that both answer the same table.
#include <string>
#include <vector>

struct DataFolderCase {
    const char* allData;  // PALLEX_ALLDATA_DIR, null: unset
    const char* dataHome; // XDG_DATA_HOME
    const char* home;     // HOME
    std::string expected; // the data folder, native, with a closing '/'
};

// Absolute, relative and empty XDG_DATA_HOME; empty and relative HOME (the account's home folder
// answers); PALLEX_ALLDATA_DIR set, empty and relative.
std::vector<DataFolderCase> DataFolderCases();
