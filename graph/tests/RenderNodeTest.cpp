// Parameter values, key curves and the render-object base.
#include "graph/GraphWalk.h"
#include "graph/NodeKinds.h"
#include "graph/tests/GraphTestSupport.h"
#include "project/ProjectServices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

// Checks the values that render objects work with, from the bottom up, and then the base object
// itself. An AnimCurve keeps keys in time order and evaluates between and beyond them; a
// ParamValue holds one number or text and can carry such a curve, which then decides what
// EvaluateAt returns; a ParamList keeps ParamValues in a changeable order. The last test joins
// these to a graph node, whose declared slots decide which parameters an object keeps after
// SyncParams. The helper here returns a line from (0, 0) to (10, 100), with one mode for both
// ends, and the caller owns it.
AnimCurve* RenderNodeLine(int32_t mode) {
    auto* curve = new AnimCurve;
    curve->SetKey(0, 0.0f);
    curve->SetKey(10, 100.0f);
    curve->beforeMode = curve->afterMode = mode;
    return curve;
}

TEST(AnimCurve, EvaluatesInsideAndOutsideTheKeys) {
    struct Row {
        int32_t mode;
        double at;
        float value;
        int32_t outside;
    };
    // Inside the keys the mode has no effect: time 5 gives 50 in modes 0 to 3. Outside, modes 0, 1
    // and 2 hold the nearest key's value, while mode 3 carries on the slope of 10 per unit, so -5
    // gives -50 and 20 gives 200. The key times 0 and 10 themselves count as inside.
    const Row rows[] = {
        {0, 5, 50, 0},   {1, 5, 50, 0},   {2, 5, 50, 0},   {3, 5, 50, 0},   {0, -5, 0, 1},
        {1, -5, 0, 1},   {2, -5, 0, 1},   {3, -5, -50, 1}, {0, 20, 100, 1}, {1, 20, 100, 1},
        {2, 20, 100, 1}, {3, 20, 200, 1}, {2, 10, 100, 0}, {3, 0, 0, 0},
    };
    for (const Row& row : rows) {
        std::unique_ptr<AnimCurve> curve(RenderNodeLine(row.mode));
        // Starts at -1, which is neither answer, so a flag left unwritten is noticed.
        int32_t outside = -1;
        EXPECT_FLOAT_EQ(curve->Evaluate(row.at, &outside), row.value) << row.mode << " at " << row.at;
        EXPECT_EQ(outside, row.outside) << row.mode << " at " << row.at;
    }
    AnimCurve other;
    // With this interpolation value the result between the keys is 0, not the 2 that a straight
    // line from (0, 1) to (2, 3) would give.
    other.interpolation = 7;
    other.SetKey(0, 1);
    other.SetKey(2, 3);
    EXPECT_EQ(other.Evaluate(1), 0.0f);

    // No key: 0 and outside; one key: its value anywhere.
    AnimCurve curve;
    int32_t outside = 0;
    EXPECT_EQ(curve.Evaluate(3, &outside), 0.0f);
    EXPECT_EQ(outside, 1);
    curve.SetKey(4, 7.5f);
    for (double at : {-100.0, 4.0, 1e6}) {
        // With a single key the flag is 0 even far away from it, which also replaces the 1 left by
        // the empty curve.
        EXPECT_EQ(curve.Evaluate(at, &outside), 7.5f);
        EXPECT_EQ(outside, 0);
    }
}

TEST(AnimCurve, KeysSimplifyAndCopies) {
    AnimCurve curve;
    for (int64_t t : {10, 0, 5, 20, 15})
        curve.SetKey(t, static_cast<float>(t));
    // Time 5 already has a key, so its value is replaced and the count stays at 5.
    curve.SetKey(5, 55.0f);
    ASSERT_EQ(curve.keys.size(), 5u);
    // The start at -1 lies below the first key time, 0. Strictly growing times prove both the
    // order and that no time occurs twice.
    int64_t previous = -1;
    for (const auto& key : curve.keys) {
        EXPECT_GT(key->time, previous);
        previous = key->time;
    }
    EXPECT_EQ(curve.keys[1]->value, 55.0f);
    // The times are 0, 5, 10, 15, 20. Time 15 is found at 3; time 12 is not found and gets 3 too,
    // the place before 15 where it would go.
    size_t at = 9;
    EXPECT_TRUE(curve.FindKey(15, &at));
    EXPECT_EQ(at, 3u);
    EXPECT_FALSE(curve.FindKey(12, &at));
    EXPECT_EQ(at, 3u);
    // 30 lies past the last key, so appending keeps the time order.
    curve.AppendKey(30, 1.0f);
    EXPECT_EQ(curve.keys.back()->time, 30);

    int64_t time = 0;
    // A null pointer is accepted and answered with 0; with a place to write to, the answer is 1
    // and the time is stored.
    EXPECT_EQ(curve.keys[0]->GetTime(nullptr), 0);
    EXPECT_EQ(curve.keys[2]->GetTime(&time), 1);
    EXPECT_EQ(time, 10);

    // A copy is independent.
    curve.interpolation = AnimCurve::kStep;
    curve.afterMode = 3;
    std::unique_ptr<AnimCurve> copy(curve.Copy());
    // Changing a key in the copy must not show in the original, so the key objects themselves have
    // to be copied and not just the pointers to them. The original stays at six keys while the
    // copy gets a seventh.
    copy->keys[0]->value = -1.0f;
    copy->SetKey(40, 2.0f);
    EXPECT_EQ(curve.keys[0]->value, 0.0f);
    EXPECT_EQ(curve.keys.size(), 6u);
    EXPECT_EQ(copy->interpolation, AnimCurve::kStep);
    EXPECT_EQ(copy->afterMode, 3);
    curve.Clear();
    EXPECT_TRUE(curve.keys.empty());
    EXPECT_EQ(copy->keys.size(), 7u);

    struct Row {
        std::vector<float> values;
        std::vector<std::pair<int64_t, float>> left;
    };
    // A run of equal values at the start shrinks to its last key, and a run in the middle to its
    // first and last, which keeps the shape of the curve. Equality is loose: 1.2 and 0.8 count as
    // one run, as they would if rounded to 1, and the key that stays keeps its own 0.8.
    const Row rows[] = {
        {{1, 1, 1, 2}, {{2, 1}, {3, 2}}},
        {{1, 2, 2, 2, 3}, {{0, 1}, {1, 2}, {3, 2}, {4, 3}}},
        {{1.2f, 0.8f}, {{1, 0.8f}}},
        {{4}, {{0, 4}}},
        {{}, {}},
    };
    for (const Row& row : rows) {
        AnimCurve simple;
        for (size_t i = 0; i < row.values.size(); ++i)
            simple.AppendKey(static_cast<int64_t>(i), row.values[i]);
        simple.Simplify();
        std::vector<std::pair<int64_t, float>> left;
        for (const auto& key : simple.keys)
            left.emplace_back(key->time, key->value);
        EXPECT_EQ(left, row.left) << row.values.size();
    }
}

TEST(ParamValue, KindsKeysAndCopies) {
    ParamValue p("select");
    EXPECT_EQ(p.kind, ParamValue::kNone);
    EXPECT_EQ(p.GetNumber(), 0.0f);
    p.SetInt(4);
    EXPECT_EQ(p.kind, ParamValue::kInt);
    EXPECT_EQ(p.GetNumber(), 4.0f);
    EXPECT_EQ(p.GetString(), nullptr);
    p.SetFloat(2.5f);
    EXPECT_EQ(p.kind, ParamValue::kFloat);
    // Without a curve the stored number holds at any time.
    EXPECT_EQ(p.EvaluateAt(100), 2.5f);
    p.SetString("None");
    EXPECT_STREQ(p.GetString(), "None");
    EXPECT_EQ(p.GetNumber(), 0.0f);
    // A null text still makes the value a text one; only the string itself is missing.
    p.SetString(nullptr);
    EXPECT_EQ(p.kind, ParamValue::kText);
    EXPECT_EQ(p.GetString(), nullptr);

    // A step curve (-1, -1), (0, 0), (50, 1); key times are rounded.
    p.SetKey(-1, -1.0);
    // ParamValue takes the value first and the time second, the reverse of AnimCurve::SetKey. This
    // is value 0 at time 0.4, which rounds to 0; the next call is value 1 at 49.5, which rounds to
    // 50.
    p.SetKey(0, 0.4);
    p.AppendKey(1, 49.5);
    ASSERT_NE(p.curve, nullptr);
    EXPECT_EQ(p.curve->interpolation, AnimCurve::kStep);
    EXPECT_EQ(p.curve->keys[1]->time, 0);
    EXPECT_EQ(p.curve->keys[2]->time, 50);
    // A step curve holds a key's value until the next key's time: 49 still gives 0 and 50 gives 1.
    // Before the first key its value -1 applies.
    const std::pair<double, float> steps[] = {{49, 0}, {50, 1}, {1000, 1}, {-10, -1}, {-0.5, -1}, {0, 0}};
    for (auto [at, value] : steps)
        EXPECT_EQ(p.EvaluateAt(at), value) << at;

    // Copies are deep; Assign takes kind, numbers, text and the curve.
    ParamValue copy(p);
    copy.curve->SetKey(50, 9);
    EXPECT_EQ(p.EvaluateAt(60), 1.0f);
    ParamValue target("other");
    target.SetString("old");
    copy.SetString("text");
    target.Assign(&copy);
    EXPECT_STREQ(target.GetString(), "text");
    EXPECT_EQ(target.EvaluateAt(60), 9.0f);
    EXPECT_EQ(target.name, "other");
    // Assigning a value to itself must keep the text; freeing the old text before copying would
    // lose it.
    target.Assign(&target);
    EXPECT_STREQ(target.GetString(), "text");
    ParamValue number("n");
    number.SetFloat(3);
    // The number replaces everything the target held: its text and its curve go as well.
    target.Assign(&number);
    EXPECT_EQ(target.GetString(), nullptr);
    EXPECT_EQ(target.curve, nullptr);
    EXPECT_EQ(target.GetNumber(), 3.0f);
    target.SetKey(2, 0);
    // Without the curve the stored 3 shows again; the key's value 2 had only covered it.
    target.ClearCurve();
    EXPECT_EQ(target.EvaluateAt(0), 3.0f);
}

// The values live in blocks the list reserves and, past them, on their own: either way a value keeps
// its address while the order around it changes, and the order is what the list says.
TEST(ParamList, ValuesKeepTheirAddressesAndOrder) {
    ParamList list;
    list.reserve(2);
    // The two reserved places go to a and b. The pointers taken here are compared later, after the
    // order has changed.
    ParamValue* a = list.emplace_back("a");
    ParamValue* b = list.emplace_back("b");
    ParamValue* c = list.emplace_back("c"); // past the block
    auto own = std::make_unique<ParamValue>("d");
    own->SetString("handed over");
    ParamValue* d = own.get();
    list.push_back(std::move(own));
    list.reserve(8); // a second block for the rest
    ParamValue* e = list.Insert(1, "e");
    ParamValue copied("f");
    copied.SetFloat(2.5f);
    // Copied into the list, so the local value and the list's f are separate objects.
    ParamValue* f = list.emplace_back(copied);
    // Captures the list by reference, so each call reads the order of that moment.
    const auto order = [&list] {
        std::string names;
        for (const ParamValue* param : list)
            names += param->name;
        return names;
    };
    EXPECT_EQ(order(), "aebcdf");
    EXPECT_EQ(list[2], b);
    EXPECT_EQ(f->GetNumber(), 2.5f);
    // Traced on "aebcdf": moving 4 to 0 takes d to the front, "daebcf"; moving 1 to 5 takes a to
    // the end, "debcfa".
    list.Move(4, 0);
    list.Move(1, 5);
    EXPECT_EQ(order(), "debcfa");
    EXPECT_EQ(list[0], d);
    EXPECT_EQ(list[5], a);
    EXPECT_STREQ(d->GetString(), "handed over");
    list.erase(list.begin() + 2); // b, in the first block
    list.erase(list.begin());     // d, on its own
    EXPECT_EQ(order(), "ecfa");
    EXPECT_EQ(list[0], e);
    EXPECT_EQ(list[1], c);
    list.pop_back();
    EXPECT_EQ(list.back(), f);
    list.clear();
    EXPECT_TRUE(list.empty());
    // A cleared list can be filled again.
    list.emplace_back("g");
    EXPECT_EQ(order(), "g");
}

// Installs itself as the project services for as long as it lives and notes what it was asked. The
// address of item is just a token that the test can recognise in the answer.
struct RenderNodeProjects : ProjectServices {
    RenderNodeProjects() { SetProjectServices(this); }
    ~RenderNodeProjects() override { SetProjectServices(nullptr); }
    void* FindItemByNodeGraph(PlxProject* project, BaseNode* node) override {
        askedProject = project;
        askedNode = node;
        return &item;
    }
    PlxProject* askedProject = nullptr;
    BaseNode* askedNode = nullptr;
    int item = 0;
};

TEST(RenderNode, ParametersAndBase) {
    GraphKindsLib t;
    // The address of t serves as a project identity that the test compares; no project object
    // exists behind it.
    auto* project = reinterpret_cast<PlxProject*>(&t);
    t.lib->SetProject(project, true);
    BaseGraph* g = t.lib->GraphAdd("g");
    BaseNode* node = GraphCreateNode(t.lib, g, "Thing", "n");
    ASSERT_NE(node, nullptr);
    for (const char* name : {"a", "b", "c"})
        NodeDeclareSlot(node, name, 1, false);

    _Unknown object(nullptr, node);
    EXPECT_EQ(object.project, project);
    EXPECT_EQ(object.refCount, 1);
    EXPECT_EQ(object.flags, 1u);
    // c and x are added before the sync, one with a slot of that name on the node and one without.
    ParamValue* c = object.AddParam("c");
    c->SetFloat(7);
    object.AddParam("x");
    EXPECT_EQ(object.FindParam("C"), nullptr);
    EXPECT_EQ(object.ParamAt(2), nullptr);
    // Afterwards the list follows the slots a, b, c. The missing a and b are created as ints equal
    // to their positions, 0 and 1; c keeps its object and its 7 but moves to the end; x has no
    // slot and goes.
    object.SyncParams(t.lib, node, nullptr);
    ASSERT_EQ(object.params.size(), 3u);
    const char* const names[] = {"a", "b", "c"};
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(object.ParamAt(i)->name, names[i]);
    EXPECT_EQ(object.ParamAt(0)->kind, ParamValue::kInt);
    EXPECT_EQ(object.ParamAt(0)->intValue, 0);
    EXPECT_EQ(object.ParamAt(1)->intValue, 1);
    EXPECT_EQ(object.ParamAt(2), c);
    EXPECT_EQ(object.ParamAt(2)->GetNumber(), 7.0f);
    EXPECT_EQ(object.FindParam("x"), nullptr);
    // Without a node there are no slots to follow, and the list stays as it is.
    object.SyncParams(t.lib, nullptr, &object);
    EXPECT_EQ(object.params.size(), 3u);

    // Numbers carried over by position, as floats; texts are not.
    _Unknown old(nullptr, node);
    old.AddParam("z")->SetInt(5);
    old.AddParam("t")->SetString("keep");
    // Position 0 turns the int 5 of z into a float 5 in a. Position 1 holds a text, so b becomes 0
    // in place of its 1. The old object has no third parameter, so c keeps its 7.
    object.SyncParams(t.lib, node, &old);
    EXPECT_EQ(object.ParamAt(0)->kind, ParamValue::kFloat);
    EXPECT_EQ(object.ParamAt(0)->GetNumber(), 5.0f);
    EXPECT_EQ(object.ParamAt(1)->GetNumber(), 0.0f);
    EXPECT_EQ(object.ParamAt(2)->GetNumber(), 7.0f);

    // A copy keeps project and UUID, copies parameters and engine; AssignParams goes by name.
    _Value value(reinterpret_cast<RenderLib*>(&t), node);
    value.AddParam("b")->SetString("bee");
    _Value copy(&value);
    EXPECT_STREQ(copy.uuid.ToString(), value.uuid.ToString());
    EXPECT_STRNE(object.uuid.ToString(), value.uuid.ToString());
    EXPECT_EQ(copy.engine, value.engine);
    ASSERT_EQ(copy.params.size(), 1u);
    copy.ParamAt(0)->SetString("changed");
    EXPECT_STREQ(value.ParamAt(0)->GetString(), "bee");
    // value has only a parameter b, so object's b takes the text while a keeps its 5.
    object.AssignParams(&value);
    EXPECT_STREQ(object.FindParam("b")->GetString(), "bee");
    EXPECT_EQ(object.FindParam("a")->GetNumber(), 5.0f);

    // The base operations.
    testing::internal::CaptureStdout();
    object.gpuEval(nullptr, nullptr, 0, 0);
    object.gpuTform(nullptr, nullptr);
    object.gpuRenderTime();
    // Prepare prints nothing, which is why four calls give three lines.
    object.Prepare(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "gpuEval not implemented\ngpuTform not implemented\ngpuRenderTime not implemented\n");
    EXPECT_EQ(object.DefaultTrue(), 1);
    EXPECT_EQ(object.DefaultFalse(), 0);
    // The base version hands the incoming record straight through, so the same address comes back.
    MetaData* out = nullptr;
    object.MetadataAt(&out, reinterpret_cast<MetaData*>(&t), 3, nullptr);
    EXPECT_EQ(out, reinterpret_cast<MetaData*>(&t));

    // GetItem asks the installed services with the node's project.
    EXPECT_EQ(object.GetItem(), nullptr);
    {
        // The block limits how long the services are installed; leaving it sets them back to null.
        RenderNodeProjects services;
        EXPECT_EQ(object.GetItem(), &services.item);
        EXPECT_EQ(services.askedProject, project);
        EXPECT_EQ(services.askedNode, node);
    }
    // The made-up project address is taken out of the library before t is destroyed.
    t.lib->SetProject(nullptr, true);
}

} // namespace
