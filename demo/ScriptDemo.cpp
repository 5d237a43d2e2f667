// Builds a small table of shot data with ScriptVal, looks keys up by dotted path, merges a
// change set into it and prints what it did.
#include "script/core/KsID.h"
#include "script/core/ScriptVal.h"

#include <cstdio>
#include <string>

namespace {
std::string Describe(const ScriptVal& v) {
    char buffer[64];
    switch (v.Type()) {
    case SVT_Number:
        snprintf(buffer, sizeof buffer, "%g", v.ToNumber());
        return buffer;
    case SVT_String:
        return std::string("\"") + v.ToString() + "\"";
    case SVT_Boolean:
        return v.ToBoolean() ? "true" : "false";
    case SVT_Table: {
        std::string out = "{";
        for (TableEntry* e = nullptr; v.NextKey(e);) {
            if (out.size() > 1) out += ", ";
            const ScriptVal& key = e->GetKey();
            out += key.IsString() ? std::string(key.ToString()) : "[" + Describe(key) + "]";
            out += "=" + Describe(e->GetValue());
        }
        return out + "}";
    }
    default:
        return "nil";
    }
}

void AddShot(ScriptVal& shots, const char* name, int firstFrame, int lastFrame, const char* status) {
    ScriptVal& shot = shots[name];
    shot = SVT_Table;
    shot["range"] = SVT_Table;
    shot["range"][1] = firstFrame;
    shot["range"][2] = lastFrame;
    shot["status"] = status;
}
} // namespace

int main() {
    ScriptVal project(SVT_Table);
    project.SetConstructor("Project");
    project["name"] = "Harbour";
    // A path lookup with create makes the tables on the way; the final entry is the caller's to fill.
    ScriptVal& shots = *project.FindKeyNest("subs.reel1.shots", true);
    shots = SVT_Table;
    AddShot(shots, "sh010", 1001, 1048, "wip");
    AddShot(shots, "sh020", 1001, 1096, "review");
    // Versions are numbered; added out of order, the number keys still list in ascending order.
    ScriptVal& versions = *project.FindKeyNest("subs.reel1.shots.sh010.versions", true);
    versions = SVT_Table;
    versions[3] = "sh010_comp_v003";
    versions[1] = "sh010_comp_v001";
    versions[2] = "sh010_comp_v002";

    printf("Project %s \"%s\": %s\n", project.GetConstructor(), project["name"].ToString(),
           Describe(project["subs"]).c_str());
    const KsID path("subs.reel1.shots.sh020.status", false);
    const ScriptVal* status = project.FindKeyNestConst(path);
    printf("Lookup %s -> %s\n", static_cast<const char*>(path), status ? Describe(*status).c_str() : "null");
    const ScriptVal* frames = project.FindKeyNoCaseNestConst("SUBS.Reel1.Shots.SH010.Range.2");
    printf("Lookup (any case) SUBS.Reel1.Shots.SH010.Range.2 -> %s\n",
           frames ? Describe(*frames).c_str() : "null");
    printf("Versions of sh010 in key order: %s\n", Describe(versions).c_str());

    ScriptVal changes(SVT_Table);
    *changes.FindKeyNest("subs.reel1.shots.sh020.artist", true) = "mika";
    *changes.FindKeyNest("subs.reel1.shots.sh030.status", true) = "new";
    // A value of the same type replaces the old one; a value of another type leaves it alone.
    *changes.FindKeyNest("subs.reel1.shots.sh010.status", true) = "final";
    *changes.FindKeyNest("subs.reel1.shots.sh010.range", true) = "n/a";
    project += changes;
    printf("Merged %s\n", Describe(changes).c_str());
    printf("Shots after the merge: %s\n", Describe(shots).c_str());
    printf("Reel 1 holds %d shots\n", shots.NumKeys());
    return 0;
}
