#include "media/formats/ExrChannelGroups.h"

std::vector<std::unique_ptr<ExrChannelGroup>> ExrChannelGroups;

ExrChannelGroup* AddDefaultExrChannelGroup() {
    ExrChannelGroups.push_back(std::make_unique<ExrChannelGroup>());
    return ExrChannelGroups.back().get();
}

void FreeExrChannelGroups() {
    ExrChannelGroups.clear();
}
