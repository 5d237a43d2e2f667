// Status and assignment notifications on a timeline held in memory: subs with tracks, clips and
// versions whose text parameters the tests set, the application's "Status" and "Assign" tables and
// preferences, and the e-mails read from the mail queue (no mail thread runs here) and completed by
// hand.
#include "RenderDevices/LowLevel2/SequenceList.h"
#include "project/ProjectServices.h"
#include "project/document/ProjectNotifications.h"
#include "project/document/tests/ProjectItemsTestSupport.h"
#include "settings/Email.h"
#include "settings/PrefsStore.h"
#include "views/MiconTables.h"

#include <map>
#include <mutex>

namespace {

// Wraps a timeline node as an orvel::Object, for interfaces that take objects.
// NotifyTimeline::NodeObject makes these and ObjectNode finds the node again by the wrapper's
// type.
class NotifyNodeObject : public orvel::Object {
public:
    explicit NotifyNodeObject(FakeTimeline::Node* node) : node(node) {}
    FakeTimeline::Node* node;
};

// A timeline whose answers come from the maps below, which the tests fill directly. The opaque
// handles are plain casts of the fake's own records: a _ClipM and a _TrackV are both a Clip, and a
// BaseNode is a Node. A handle must therefore come from this fake, or the casts back read the
// wrong memory.
class NotifyTimeline : public FakeTimeline {
public:
    struct Clip {
        // The version number is the index, so the size is one more than the highest number.
        std::vector<Node*> versions; // null: a version number that holds none
    };

    // The subscript adds an empty list for a track not seen before, so a track without clips
    // counts 0.
    int32_t TrackClipCount(_TrackM* track) override { return int32_t(clips[Of(track)].size()); }
    _ClipM* TrackClipAt(_TrackM* track, int32_t clip) override {
        // The entry may be null, which stands for an empty slot. An index past the end throws from
        // at().
        return reinterpret_cast<_ClipM*>(clips[Of(track)].at(size_t(clip)));
    }
    // Returns the clip record itself under another type; VersionTrackCount casts it back to Clip.
    _TrackV* GetClipVersionTrack(_ClipM* clip) override { return reinterpret_cast<_TrackV*>(clip); }
    int32_t VersionTrackCount(_TrackV* versions) override {
        return int32_t(reinterpret_cast<Clip*>(versions)->versions.size());
    }
    BaseNode* ClipFindVersion(_ClipM* clip, int32_t version) override {
        return Base(reinterpret_cast<Clip*>(clip)->versions.at(size_t(version)));
    }
    BaseNode* GetSourceNode(BaseNode* version) override {
        auto found = sources.find(reinterpret_cast<Node*>(version));
        return found == sources.end() ? nullptr : Base(found->second);
    }
    BaseNode* GetGraphLoader(BaseNode* node) override {
        // The key is the library that holds the node, not the node, so all nodes of one library
        // share one loader.
        auto found = graphLoaders.find(reinterpret_cast<Node*>(node)->library);
        return found == graphLoaders.end() ? nullptr : Base(found->second);
    }
    bool ReadLoader(BaseNode* loader, LoaderMedia* media) override {
        auto found = loaderFiles.find(reinterpret_cast<Node*>(loader));
        // The sequence is only lent, as loaderFiles keeps ownership. A loader without files still
        // reads successfully and has a null sequence, which is how "no files" differs from "no
        // loader".
        media->sequence = found == loaderFiles.end() ? nullptr : found->second.get();
        return true;
    }
    const char* GetNodeText(BaseNode* node, const char* name) override {
        auto& values = params[reinterpret_cast<Node*>(node)];
        auto found = values.find(name);
        // Null means the parameter does not exist, while an empty string is a value that is set.
        // The tests depend on the difference: a missing "prevstatus" is no pending change, an
        // empty one is.
        return found == values.end() ? nullptr : found->second.c_str();
    }
    bool SetNodeText(BaseNode* node, const char* name, const char* text) override {
        auto& values = params[reinterpret_cast<Node*>(node)];
        auto found = values.find(name);
        // Only an existing parameter can be written, so a test that expects an acknowledgement to
        // be stored must give the version its "prevstatus" or "prevassign" beforehand.
        if (found == values.end()) return false;
        found->second = text;
        return true;
    }
    orvel::Object* NodeObject(BaseNode* node) override {
        // One wrapper per node, made on first request, so repeated calls return the same object.
        // The IncRef below is the map's own reference, which the destructor gives back.
        auto& object = objects[reinterpret_cast<Node*>(node)];
        if (!object) {
            object = new NotifyNodeObject(reinterpret_cast<Node*>(node));
            object->IncRef();
        }
        return object;
    }
    BaseNode* ObjectNode(orvel::Object* object) override {
        // An object of another type, or null, gives a null record and so no node.
        auto* record = dynamic_cast<NotifyNodeObject*>(object);
        return record ? Base(record->node) : nullptr;
    }

    ~NotifyTimeline() override {
        for (auto& [node, object] : objects)
            object->DecRef();
    }

    // Borrowed pointers, null for an empty slot; clipRecords owns the clips.
    std::map<Track*, std::vector<Clip*>> clips;
    std::vector<std::unique_ptr<Clip>> clipRecords;
    std::map<Node*, std::map<std::string, std::string>> params;
    // Version node to the node it shows. A version without an entry has no source, and its clip
    // has no known name.
    std::map<Node*, Node*> sources;
    std::map<Library*, Node*> graphLoaders;
    std::map<Node*, std::unique_ptr<FileSequence>> loaderFiles;
    std::map<Node*, NotifyNodeObject*> objects; // one reference each
};

// A mail taken from the queue, with its texts copied so that they stay readable after the e-mail
// is released. Whoever holds it must give the reference back once, by DecRef or through Complete.
struct NotifyMail {
    std::string to, subject, body;
    orvel::Email* email; // the queue's reference, now the test's
};

class NotifyFixture : public ItemsFixture {
protected:
    NotifyFixture() {
        // Installed before any sub or version is made, so that graph calls reach this fake from
        // the start.
        SetGraphServices(&shots);
        TakeMails(); // none from earlier tests
        project = NotifyProject("review");
        app->activeProject = project;
        sub = AddSubTo(project, "edit");
        ScriptVal status(SVT_Table);
        // The three entries cover an action of "None", no action at all and an explicit "EMAIL".
        status[1] = Entry({{"Name", "Final"}, {"Action", "None"}, {"Message", "final"}});
        status[2] = Entry({{"Name", "Review"}, {"Message", "Please look at [ShotName]"}});
        status[3] = Entry({{"Name", "Hold"}, {"Action", "EMAIL"}, {"Message", "hold"}});
        ScriptVal assign(SVT_Table);
        assign[1] = Entry({{"Name", "Ann"}, {"EMail", "ann@example.org"}});
        assign[2] = Entry({{"Name", "Bob"}, {"EMail", "bob@example.org"}});
        assign[3] = Entry({{"Name", "[Name]"}, {"EMail", "odd@example.org"}});
        // Has no "EMail" field, so a mail to this artist cannot be addressed.
        assign[4] = Entry({{"Name", "Noaddress"}});
        std::scoped_lock hold(app->lock);
        // A table that is already there is kept, and only its "Status" and "Assign" keys are
        // replaced.
        if (!app->miconTables.IsTable()) app->miconTables = ScriptVal(SVT_Table);
        app->miconTables["Status"] = status;
        app->miconTables["Assign"] = assign;
    }
    ~NotifyFixture() override {
        // Mails that a test left in the queue still hold a reference, which would otherwise pass
        // to the next test.
        for (NotifyMail& mail : TakeMails())
            mail.email->DecRef();
        app->activeProject = nullptr;
        // The projects are released here because their items refer to libraries in shots, and
        // shots is destroyed right after this body, before the base class destructor runs.
        for (PlxProject* each : made)
            each->DecRef();
        // Emptied so that no pointer to a released project stays in the list.
        made.clear();
        SetGraphServices(nullptr);
    }

    static ScriptVal Entry(std::initializer_list<std::pair<const char*, const char*>> fields) {
        ScriptVal entry(SVT_Table);
        for (const auto& [key, value] : fields)
            entry[key] = value;
        return entry;
    }
    PlxProject* NotifyProject(const char* name) {
        PlxProject* made = NewProject(name);
        // The project is listed as open exactly once, whether or not NewProject has already added
        // it. The local variable hides the fixture's list of the same name.
        if (std::find(app->projects.begin(), app->projects.end(), made) == app->projects.end())
            app->projects.push_back(made);
        return made;
    }
    Thumb_Render* AddSubTo(PlxProject* owner, const char* name) {
        FakeTimeline::Library* library = shots.AddLibrary(name);
        // AddVersion puts its clips in the library's first track, so every sub needs this one.
        shots.AddTrackTo(library, "Track1");
        Thumb_Render* item = shots.NewItem(library, owner);
        owner->AddItem(item);
        return item;
    }
    // A clip of one version in the sub's first track, showing a media item of the shot's library.
    FakeTimeline::Node* AddVersion(Thumb_Render* in, const char* shot,
                                   std::map<std::string, std::string> values) {
        auto* library = FakeTimeline::Of(in->library);
        // front() needs at least one track, which AddSubTo provides.
        FakeTimeline::Track* track = library->main->tracks.front().get();
        shots.clipRecords.push_back(std::make_unique<NotifyTimeline::Clip>());
        NotifyTimeline::Clip* clip = shots.clipRecords.back().get();
        FakeTimeline::Node* version = shots.AddNode("ClipV", library);
        // The version gets number 1 and number 0 holds none, so VersionTrackCount answers 2 and a
        // walk over the versions must pass over the null.
        clip->versions = {nullptr, version};
        shots.clips[track].push_back(nullptr); // an empty clip slot is passed over
        shots.clips[track].push_back(clip);
        shots.params[version] = std::move(values);
        // Each shot name gets a library of its own, and the clip is named after it. With a null
        // shot the version has no source.
        if (shot) shots.sources[version] = shots.AddNode("ref", shots.AddLibrary(shot));
        return version;
    }
    std::vector<NotifyMail> TakeMails() {
        std::vector<orvel::Email*> emails;
        {
            std::scoped_lock hold(MailLock);
            // The swap empties the queue and moves its references to this function in one step, so
            // the lock is not held while the texts are copied.
            emails.swap(MailQueue.emails);
        }
        std::vector<NotifyMail> mails;
        // Text() is checked because building a std::string from a null pointer is undefined.
        for (orvel::Email* email : emails)
            mails.push_back({email->recipient.Text() ? email->recipient.Text() : "",
                             email->subject.Text() ? email->subject.Text() : "",
                             email->body.Text() ? email->body.Text() : "", email});
        return mails;
    }
    // The transport's end: the result, then the callback on the main thread, which releases it.
    static void Complete(NotifyMail& mail, int32_t result) {
        // Set before the callback runs, since the callback decides by it: 0 is success, and a
        // failed mail leaves the change pending.
        mail.email->result = result;
        RunEmailCallback(mail.email);
    }
    // One line per change in list order, as "clip kind old>new". A change from an empty status to
    // "Hold" on the clip "hold" reads "hold Status >Hold".
    std::vector<std::string> ChangeTexts(PlxProject* of) {
        std::vector<std::string> texts;
        for (ProjectChange* change : of->Changes) {
            ScriptVal table = change->Table();
            texts.push_back(std::string(table.FindKeyConst("ClipName").ToString("")) + " " +
                            table.FindKeyConst("Changed").ToString("") + " " +
                            table.FindKeyConst("Old").ToString("") + ">" +
                            table.FindKeyConst("New").ToString(""));
        }
        return texts;
    }
    void Prefer(const char* key, const char* text) { app->prefs.Put(key, ScriptVal(text)); }

    NotifyTimeline shots;
    PlxProject* project = nullptr;
    Thumb_Render* sub = nullptr;
};

// A listener that counts its calls in the int its hook passes as the target; that int must outlive
// the hook's use.
intptr_t NotifyCountCall(void* target, orvel::Object*, uint32_t, int32_t, void*, orvel::TagList*) {
    ++*static_cast<int*>(target);
    return 0;
}

// A version's source node is the reference in the sub's graph: the clip takes the name of the
// media item's library, which holds the loader of the referenced graph, not the sub's.
TEST_F(NotifyFixture, AClipIsNamedAfterTheMediaItemItsReferenceShows) {
    FakeTimeline::Node* version = AddVersion(sub, nullptr, {{"status", "Review"}, {"prevstatus", "Final"}});
    auto* subLibrary = FakeTimeline::Of(sub->library);
    // The reference lies in the sub's own library, "edit", and the loader found through that
    // library lies in "sh050". Naming the clip after the reference's library would give "edit".
    shots.sources[version] = shots.AddNode("ref", subLibrary);
    shots.graphLoaders[subLibrary] = shots.AddNode("Loader1", shots.AddLibrary("sh050"));
    project->ProcessStatusChanges();
    EXPECT_EQ(ChangeTexts(project), (std::vector<std::string>{"sh050 Status Final>Review"}));
}

TEST_F(NotifyFixture, ChangeRecordsFollowTheTables) {
    // Equal values are no change, and neither is a version that has no "status" parameter, as on
    // the next line.
    AddVersion(sub, "same", {{"status", "Review"}, {"prevstatus", "Review"}});
    AddVersion(sub, "nostatus", {{"prevstatus", "Review"}});
    // The status did change, but the entry "Final" has the action "None", so no record is made.
    AddVersion(sub, "final", {{"status", "Final"}, {"prevstatus", "Review"}});
    AddVersion(sub, "review", {{"status", "Review"}, {"prevstatus", "Final"}});
    // An empty previous status still counts as a change, recorded with an empty old value.
    AddVersion(sub, "hold", {{"status", "Hold"}, {"prevstatus", ""}});
    // "Nowhere" has no entry in the status table, so the change is left out.
    AddVersion(sub, "unknown", {{"status", "Nowhere"}, {"prevstatus", "Review"}});
    // The new artist "Zed" has no entry in the table but the change is recorded, unlike a status
    // without one.
    AddVersion(sub, "artist", {{"assign", "Zed"}, {"prevassign", "Ann"}});
    AddVersion(sub, nullptr, {{"assign", "Bob"}, {"prevassign", ""}});
    int calls = 0;
    project->AddStatusListener(orvel::Hook{&calls, NotifyCountCall, 0, nullptr});
    project->ProcessStatusChanges();
    EXPECT_EQ(ChangeTexts(project),
              (std::vector<std::string>{"review Status Final>Review", "hold Status >Hold",
                                        "artist Assign Ann>Zed", "<unknown> Assign >Bob"}));
    // The listener is told once for the whole pass, not once for each of the four records.
    EXPECT_EQ(calls, 1);
    // Rebuilt from scratch, also through the application's services.
    shots.params.clear();
    Projects().ProcessStatusChanges(project);
    // Without parameters no version has a change, so the earlier four records must be gone. The
    // listener is told of the empty result as well, which makes two calls.
    EXPECT_TRUE(project->Changes.empty());
    EXPECT_EQ(calls, 2);
}

TEST_F(NotifyFixture, BulkSendTellsOnlyPendingChanges) {
    Prefer("Assign.Message.Assign", "");
    Prefer("Assign.Message.Unassign", "");
    AddVersion(sub, "same",
               {{"status", "Review"}, {"prevstatus", "Review"}, {"assign", "Ann"}, {"prevassign", "Ann"}});
    // Without "prevstatus" and "prevassign" there is nothing to compare with, so this version is
    // not pending.
    AddVersion(sub, "missing", {{"status", "Review"}, {"assign", "Ann"}});
    AddVersion(sub, "final",
               {{"status", "Final"}, {"prevstatus", "Review"}, {"assign", "Bob"}, {"prevassign", "Bob"}});
    project->SendNotifications();
    std::vector<NotifyMail> mails = TakeMails();
    // A status whose action is None is still mailed by the bulk send.
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].to, "Bob <bob@example.org>");
    EXPECT_EQ(mails[0].subject, "Final");
    EXPECT_EQ(mails[0].body, "final");
    // Released without running the callback, so this mail acknowledges nothing.
    mails[0].email->DecRef();
}

TEST_F(NotifyFixture, ReassignmentTellsBothArtistsAndOnlyTheNewOneAcknowledges) {
    // The placeholders are written in different cases here and below, and all are expected to be
    // replaced.
    Prefer("Assign.Message.Assign", "You have [ShotName], [name]");
    Prefer("Assign.Message.Unassign", "No more [SHOTNAME] for [Name]");
    FakeTimeline::Node* version = AddVersion(sub, "sh010", {{"assign", "Bob"}, {"prevassign", "Ann"}});
    project->SendNotifications();
    std::vector<NotifyMail> mails = TakeMails();
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_EQ(mails[0].to, "Ann <ann@example.org>");
    EXPECT_EQ(mails[0].subject, "Unassigned");
    EXPECT_EQ(mails[0].body, "No more sh010 for Ann");
    EXPECT_EQ(mails[1].to, "Bob <bob@example.org>");
    EXPECT_EQ(mails[1].subject, "Assigned");
    EXPECT_EQ(mails[1].body, "You have sh010, Bob");
    // The mail to the previous artist carries neither callback nor owner, so its delivery has no
    // way to change the version.
    EXPECT_EQ(mails[0].email->callback, nullptr);
    EXPECT_EQ(mails[0].email->Owner(), nullptr);
    EXPECT_NE(mails[1].email->Owner(), nullptr);

    project->NeedsSaving = 0;
    Complete(mails[0], 0); // the previous artist's mail never acknowledges
    EXPECT_EQ(shots.params[version]["prevassign"], "Ann");
    // Each Complete uses up one reference and this mail is completed twice, so a second one is
    // needed to keep it alive after the first.
    mails[1].email->IncRef();
    Complete(mails[1], 1); // failed: still pending
    EXPECT_EQ(shots.params[version]["prevassign"], "Ann");
    EXPECT_EQ(project->NeedsSaving, 0);
    Complete(mails[1], 0);
    // Only now does the previous artist become "Bob", which settles the change and marks the
    // project as needing a save.
    EXPECT_EQ(shots.params[version]["prevassign"], "Bob");
    EXPECT_EQ(project->NeedsSaving, 1);
    EXPECT_TRUE(project->Changes.empty());
}

TEST_F(NotifyFixture, DefaultMessagesStillSendEmptyMails) {
    Prefer("Assign.Message.Assign", "");
    Prefer("Assign.Message.Unassign", "");
    FakeTimeline::Node* version = AddVersion(sub, "sh020", {{"assign", "Bob"}, {"prevassign", "Ann"}});
    // Called for a single version, without the project's pass over all its subs.
    SendAssignMail(FakeTimeline::Base(version));
    std::vector<NotifyMail> mails = TakeMails();
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_EQ(mails[0].subject, "Unassigned");
    EXPECT_EQ(mails[1].subject, "Assigned");
    EXPECT_EQ(mails[0].body, "");
    EXPECT_EQ(mails[1].body, "");
    for (NotifyMail& mail : mails)
        mail.email->DecRef();
}

TEST_F(NotifyFixture, DirectStatusMailSendsEachTime) {
    FakeTimeline::Node* version =
        AddVersion(sub, "sh030", {{"status", "Review"}, {"prevstatus", "Review"}, {"assign", "Ann"}});
    // The status equals the previous one, so nothing is pending, yet each direct call sends a
    // mail.
    SendStatusMail(FakeTimeline::Base(version));
    SendStatusMail(FakeTimeline::Base(version));
    // No address, or no entry: nothing.
    FakeTimeline::Node* noAddress = AddVersion(sub, "sh031", {{"status", "Review"}, {"assign", "Noaddress"}});
    SendStatusMail(FakeTimeline::Base(noAddress));
    FakeTimeline::Node* noStatus = AddVersion(sub, "sh032", {{"status", "Nowhere"}, {"assign", "Ann"}});
    SendStatusMail(FakeTimeline::Base(noStatus));
    std::vector<NotifyMail> mails = TakeMails();
    // Both mails come from the first version; the two versions after it add none.
    ASSERT_EQ(mails.size(), 2u);
    for (NotifyMail& mail : mails) {
        EXPECT_EQ(mail.to, "Ann <ann@example.org>");
        EXPECT_EQ(mail.subject, "Review");
        EXPECT_EQ(mail.body, "Please look at sh030");
        mail.email->DecRef();
    }
}

TEST_F(NotifyFixture, ShotPlaceholders) {
    FakeTimeline::Node* version = AddVersion(sub, "sh040", {});
    struct Case {
        const char* body;
        const char* name;
        const char* expected;
    } cases[] = {
        {"[shotname]/[SHOTNAME]/[ShotName]", "Ann", "sh040/sh040/sh040"},
        {"[name] and [Name]", "[Name]", "[Name] and [Name]"},
        {"[sender] [VADI]", "Ann", "Desk My hovercraft is full of eels."},
        {"[LinkToComp]", "Ann", "<unknown comp>"},
    };
    // In the second case the artist's name is itself "[Name]" and appears literally in the result,
    // so inserted text is not expanded again. The last case has a source but no loader, hence
    // "<unknown comp>".
    for (const Case& each : cases) {
        StrBuf text(each.body);
        ExpandShotPlaceholders(FakeTimeline::Base(version), each.name, "Desk", text);
        EXPECT_STREQ(text.Text(), each.expected) << each.body;
    }
    // A loader without files, then with one; a version without a source.
    FakeTimeline::Node* source = shots.sources[version];
    FakeTimeline::Node* loader = shots.AddNode("Loader1", source->library);
    // Registered under the source's library, where GetGraphLoader looks. With no entry in
    // loaderFiles the result changes from "<unknown comp>" to "No Comp".
    shots.graphLoaders[source->library] = loader;
    StrBuf text("[linktocomp]");
    ExpandShotPlaceholders(FakeTimeline::Base(version), "Ann", "", text);
    EXPECT_STREQ(text.Text(), "No Comp");
    SequenceList list;
    list.AddName("/comps/sh040_v2.comp");
    list.Build();
    // The map's unique_ptr takes ownership of the sequence, and the list gives it up on the next
    // line, so that it has a single owner when the list is destroyed.
    shots.loaderFiles[loader].reset(list.First());
    list.RemoveCurrent();
    text.Set("[LinkToComp]");
    ExpandShotPlaceholders(FakeTimeline::Base(version), "Ann", "", text);
    // The file name alone is inserted, without the folder "/comps/".
    EXPECT_STREQ(text.Text(), "sh040_v2.comp");
    FakeTimeline::Node* orphan = AddVersion(sub, nullptr, {});
    text.Set("[ShotName] [LinkToComp]");
    ExpandShotPlaceholders(FakeTimeline::Base(orphan), "Ann", "", text);
    EXPECT_STREQ(text.Text(), "<unknown shot> <unknown comp>");
}

TEST_F(NotifyFixture, AcknowledgementMarksTheVersionsOwnProject) {
    FakeTimeline::Node* version =
        AddVersion(sub, "sh050", {{"status", "Hold"}, {"prevstatus", "Review"}, {"assign", "Ann"}});
    PlxProject* other = NotifyProject("other");
    // The active project is deliberately not the one that holds the version, so marking the active
    // project instead would show in the checks below.
    app->activeProject = other;
    // Cleared after the set-up, so that a flag seen later can only come from the acknowledgement.
    project->NeedsSaving = 0;
    other->NeedsSaving = 0;
    SendStatusMail(FakeTimeline::Base(version));
    std::vector<NotifyMail> mails = TakeMails();
    ASSERT_EQ(mails.size(), 1u);
    Complete(mails[0], 0);
    EXPECT_EQ(shots.params[version]["prevstatus"], "Hold");
    EXPECT_EQ(project->NeedsSaving, 1);
    EXPECT_EQ(other->NeedsSaving, 0);

    // A version that no open project holds changes its parameter and marks nothing.
    FakeTimeline::Library* loose = shots.AddLibrary("loose");
    FakeTimeline::Node* stray = shots.AddNode("ClipV", loose);
    shots.params[stray] = {{"status", "Hold"}, {"prevstatus", "Review"}, {"assign", "Ann"}};
    // The first half left this flag at 1, which would hide whether the stray version marks the
    // project.
    project->NeedsSaving = 0;
    SendStatusMail(FakeTimeline::Base(stray));
    mails = TakeMails();
    ASSERT_EQ(mails.size(), 1u);
    Complete(mails[0], 0);
    EXPECT_EQ(shots.params[stray]["prevstatus"], "Hold");
    EXPECT_EQ(project->NeedsSaving, 0);
    EXPECT_EQ(other->NeedsSaving, 0);
}

TEST(ProjectNotifyTables, FindByExactName) {
    ScriptVal table(SVT_Table);
    ScriptVal first(SVT_Table), second(SVT_Table), third(SVT_Table);
    // Differs from the searched name only in case and stands first, so a search that ignored case
    // would return index 1.
    first["Name"] = "review";
    second["Name"] = "Review";
    third["Name"] = "Review";
    table[1] = first;
    table[2] = second;
    table[3] = third;
    int32_t index = 0;
    ASSERT_NE(FindStatus(&table, "Review", &index), nullptr);
    // Two entries have exactly this name, at 2 and 3, and the first of them is returned. The index
    // is the table's own key, counted from 1.
    EXPECT_EQ(index, 2);
    EXPECT_EQ(FindAssignee(&table, "REVIEW", &index), nullptr);
    // The index argument may be left out, and a null table or a null name finds nothing.
    EXPECT_EQ(FindStatus(nullptr, "Review"), nullptr);
    EXPECT_EQ(FindStatus(&table, nullptr), nullptr);
}

} // namespace
