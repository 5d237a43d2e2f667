// The project's playlists: names by the naming rule, exact look-up and the project's references.
#include "project/document/tests/ProjectTestSupport.h"

#include "render/TrackPlaylist.h"

namespace {

using ProjectPlaylistsTest = ProjectFixture;

} // namespace

TEST_F(ProjectPlaylistsTest, ThreePlaylistsAreNamedInTurnAndFoundByTheirThreeNamesExactly) {
    PlxProject* project = NewProject();
    _trackPlaylist* made[3];
    for (auto& playlist : made)
        playlist = project->CreatePlaylist();
    EXPECT_EQ(made[0]->name, "Playlist");
    EXPECT_EQ(made[1]->name, "Playlist1");
    EXPECT_EQ(made[2]->name, "Playlist2");
    EXPECT_EQ(project->Playlists.size(), 3u);
    EXPECT_EQ(made[0]->refCount.load(), 1);
    for (auto* playlist : made) {
        playlist->subName = "reel1";
        playlist->trackName = "Track1";
    }
    made[2]->subName = "reel2";
    const struct {
        const char* sub;
        const char* track;
        const char* name;
        int expected; // -1: none
    } cases[] = {
        {"reel1", "Track1", "Playlist1", 1},  {"reel2", "Track1", "Playlist2", 2},
        {"reel1", "Track1", "Playlist2", -1}, {"REEL1", "Track1", "Playlist", -1},
        {"reel1", "track1", "Playlist", -1},  {"reel1", "Track1", "playlist", -1},
        {nullptr, "Track1", "Playlist", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sub ? c.sub : "(null)") + " " + c.track + " " + c.name);
        EXPECT_EQ(project->FindPlaylist(c.sub, c.track, c.name), c.expected < 0 ? nullptr : made[c.expected]);
    }
}

TEST_F(ProjectPlaylistsTest, ThePlayPathKeepsItsKeysAndTheProjectDropsItsReferences) {
    auto* project = new PlxProject(app.get(), nullptr, nullptr, nullptr);
    _trackPlaylist* playlist = project->CreatePlaylist();
    playlist->SetPlayPathKeys({{0.0, 1.0}, {24.0, 2.0}});
    EXPECT_EQ(playlist->PlayPathKeys(), (std::vector<_trackPlaylist::PlayPathKey>{{0.0, 1.0}, {24.0, 2.0}}));
    playlist->IncRef(); // kept past the project
    project->DecRef();
    EXPECT_EQ(playlist->refCount.load(), 1);
    playlist->DecRef();
}
