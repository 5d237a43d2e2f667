// Another program on a project's chat file.
//   ChatFileUser write <project file> <computer> <count>
//     builds the application object without a window and a project for the file, adds count lines
//     "<computer> <n>" (n from 0) to the global chat, waits for the save thread to finish them all
//     and prints "written <k>" with the number of lines whose write succeeded.
//   ChatFileUser read <chat file> <stop file>
//     reads the chat file in a loop until the stop file exists and prints "reads <n> cut <m>": the
//     reads that found the file and those whose text was no whole chat document.
#include "app/App_Plx.h"
#include "orvel/dialogs/XmlAccess.h"
#include "project/document/PlxProject.h"
#include "project/document/ProjectChat.h"
#include "project/document/ProjectDocument.h"
#include "script/util/NativePath.h"
#include "settings/base/tests/SettingsTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

namespace {

int ChatFileUserWrite(const char* projectFile, const char* computer, int count) {
    ConfigInstall install;
    install.Start();
    auto app = std::make_unique<App_Plx>();
    app->computerName.Set(computer);
    app->userName.Set("writer");
    auto* project = new PlxProject(app.get(), nullptr, nullptr, "shared");
    project->SetPath(InternalPath(projectFile).c_str());
    ProjectChat* chat = project->GetChat(kGlobalChatName);
    if (!chat) return 2;
    for (int n = 0; n < count; ++n)
        project->AddChatLine(chat, (std::string(computer) + " " + std::to_string(n)).c_str());
    // Every write is waited for, however long the other writer holds the lock on a busy machine:
    // the test's own time limit is the only bound.
    SetProjectSaveWaitLimit(std::numeric_limits<int32_t>::max());
    PlxProject::WaitForSaves();
    ApplyChatWriteResults();
    int written = 0;
    for (const ChatLine& line : chat->lines)
        if (line.pendingWrite == 0) ++written;
    std::printf("written %d\n", written);
    std::fflush(stdout);
    project->DecRef();
    app.reset();
    return 0;
}

int ChatFileUserRead(const char* chatFile, const char* stopFile) {
    long reads = 0, cut = 0;
    while (!std::filesystem::exists(stopFile)) {
        std::ifstream in(chatFile, std::ios::binary);
        if (!in) continue;
        std::stringstream text;
        text << in.rdbuf();
        ++reads;
        xmlDocPtr document = ReadChatXml(text.str().c_str());
        if (!XmlIsElement(XmlRootElement(document), "PlxChat")) ++cut;
        XmlFreeDoc(document);
    }
    std::printf("reads %ld cut %ld\n", reads, cut);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "write")
        return ChatFileUserWrite(argv[2], argv[3], std::atoi(argv[4]));
    if (argc == 4 && std::string(argv[1]) == "read") return ChatFileUserRead(argv[2], argv[3]);
    std::fprintf(stderr,
                 "usage: ChatFileUser write <project> <computer> <count> | read <chat file> <stop file>\n");
    return 2;
}
