// Class definitions: registration, groups, init and exit hooks, and creation from tag lists.
#include "orvel/base/ClassDef.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

using namespace orvel;

namespace {

// Records the order of Setup and SetAttrs and the one tag it knows.
struct Widget : Object {
    std::string steps;
    int32_t value = 0;
    void Setup(TagList*) override { steps += "setup "; }
    bool SetAttrs(TagList* tags) override {
        steps += "attrs ";
        value = tags->GetInt(0x10040000, value);
        return Object::SetAttrs(tags);
    }
};

// Walks the registry from the front and gives the first definition whose name matches exactly, or
// null when none does. Callers must check for null before using it.
ClassDef* Registered(const char* name) {
    for (ClassDef* definition : *g_ClassRegistry)
        if (std::strcmp(definition->name, name) == 0) return definition;
    return nullptr;
}

} // namespace

TEST(ClassDefTest, CreateRunsSetupBeforeSetAttrsAndIgnoresUnknownTags) {
    // The last tag list belongs to the definition itself and ends with 0. Created objects get
    // their tags from CreateTags instead.
    ClassDefT<Widget> definition("Test.Widget", "orvel.Widget", "Widget", 0x30000001, "extra", 0);
    EXPECT_STREQ(definition.GetString(0x30000001, nullptr), "extra");
    // Widget reads 0x10040000 and gets 7. Nothing reads 0x10049999, and it must not make the
    // creation fail.
    auto* widget = static_cast<Widget*>(definition.CreateTags(0x10040000, 7, 0x10049999, 1, 0));
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->steps, "setup attrs ");
    EXPECT_EQ(widget->value, 7);
    // A created object starts with no references, so whoever asked for it may delete it directly
    // as long as nobody has called IncRef.
    EXPECT_EQ(widget->refCount, 0);
    delete widget;

    Widget* made = NewObject<Widget>(0);
    EXPECT_EQ(made->steps, "setup attrs ");
    delete made;

    // The plain ClassDef is given no object type, so it has nothing to create and answers null.
    ClassDef plain("Test.Plain", "orvel.Plain", "Plain");
    EXPECT_EQ(plain.CreateTags(0), nullptr);
    // The registry holds raw pointers to these two locals, so both are taken out before they go
    // out of scope.
    g_ClassRegistry->erase(std::remove_if(g_ClassRegistry->begin(), g_ClassRegistry->end(),
                                          [&](ClassDef* d) { return d == &definition || d == &plain; }),
                           g_ClassRegistry->end());
}

TEST(ClassDefTest, ADefinitionKnowsNoAttributes) {
    // Its own tags are the definition's extra data, not attributes of an object.
    ClassDefT<Widget> definition("Test.Widget", "orvel.Tagged", "Tagged", 0x10000001, 5, 0);
    EXPECT_EQ(definition.GetInt(0x10000001, 0), 5);
    // 77 is a marker: a failing GetAttr must leave the caller's variable as it was.
    int32_t out = 77;
    EXPECT_FALSE(definition.GetAttr(0x10000001, &out));
    EXPECT_EQ(out, 77);
    g_ClassRegistry->erase(std::remove(g_ClassRegistry->begin(), g_ClassRegistry->end(), &definition),
                           g_ClassRegistry->end());
}

TEST(ClassDefTest, InGroupMatchesWholeSegments) {
    ClassDef image("ImageFormat.Import", "orvel.A", "A");
    ClassDef prefs("Dialog.PrefsPage", "orvel.B", "B");
    // "Dialog.Prefs" is a textual prefix of "Dialog.PrefsPage" but stops inside a segment, so it
    // must not match. "Dialog" stops at a dot and does.
    struct Case {
        ClassDef* definition;
        const char* prefix;
        bool expected;
    } cases[] = {
        {&image, "ImageFormat", true},      {&image, "ImageFormat.Import", true},
        {&image, "VideoFormat", false},     {&image, "Image", false},
        {&prefs, "Dialog", true},           {&prefs, "Dialog.Prefs", false},
        {&prefs, "Dialog.PrefsPage", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.definition->InGroup(c.prefix), c.expected) << c.prefix;
    // Drops image and prefs by position. This works only while they are the last two entries, so
    // any definition added to this test must change the count.
    g_ClassRegistry->resize(g_ClassRegistry->size() - 2);
}

namespace {
std::string g_Calls;
bool InitTrue(ClassDef* d) {
    g_Calls += d->title;
    return true;
}
bool InitFalse(ClassDef* d) {
    g_Calls += d->title;
    return false;
}
void Exit(ClassDef* d) {
    g_Calls += std::string("~") + d->title;
}
} // namespace

TEST(ClassDefTest, InitAllDropsRefusedClassesAndExitAllCallsTheRest) {
    // InitAll and ExitAll work on the whole global registry, so the real entries are set aside and
    // put back at the end for the other tests.
    std::vector<ClassDef*> saved = *g_ClassRegistry;
    g_ClassRegistry->clear();
    ClassDef a("Test", "a", "a"), b("Test", "b", "b"), c("Test", "c", "c");
    a.initHook = &InitTrue;
    b.initHook = &InitFalse;
    c.initHook = &InitTrue;
    a.exitHook = b.exitHook = c.exitHook = &Exit;
    g_Calls.clear();
    ClassDef::InitAll();
    // The refusing hook of b is called too, and its refusal does not stop c from being
    // initialised.
    EXPECT_EQ(g_Calls, "abc");
    EXPECT_EQ(*g_ClassRegistry, (std::vector<ClassDef*>{&a, &c}));
    g_Calls.clear();
    ClassDef::ExitAll();
    // Exit hooks run in registry order, not in reverse, and b gets no call because InitAll removed
    // it.
    EXPECT_EQ(g_Calls, "~a~c");
    *g_ClassRegistry = saved;
}

TEST(ClassDefTest, ADefinitionInAnUnreferencedFileIsRegistered) {
    ClassDef* definition = Registered("orvel.Unreferenced");
    ASSERT_NE(definition, nullptr);
    EXPECT_TRUE(definition->InGroup("Test"));
    Object* object = definition->CreateTags(0);
    ASSERT_NE(object, nullptr);
    // The new object has a count of 0. Raising it to 1 and dropping it back to 0 deletes it, so no
    // explicit delete may follow.
    object->IncRef();
    object->DecRef();
}
