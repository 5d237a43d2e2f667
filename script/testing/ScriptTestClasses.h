#pragma once
// Small script classes shared by the registry, command and call tests.
#include "script/core/ScriptArgs.h"
#include "script/core/ScriptConfig.h"
#include "script/core/ScriptObject.h"

#include <atomic>
#include <string>

// A concrete script object: reference counting is not under test, so it counts nothing.
class TestObject : public ScriptObject {
public:
    void IncRef() override {}
    void DecRef() override {}
    SCRIPT_CLASS_INFO;
};

// "Job": attribute Name [RW] "the name", method Go "runs it" (registered so that Name is listed
// first), an unnamed method, a hidden method, a restricted attribute, an attribute table
// (Width, Height) behind SST_GetSetAttrs, and a method returning two values.
class Job : public TestObject {
public:
    Job();
    static ScriptInfoT<Job> s_Info;
    std::string m_Name = "job1";
    double m_Width = 640, m_Height = 480;
    uint32_t m_LastThread = 0;
    int m_GoCalls = 0;
};

// "Maker": has a constructor entry (SST_Create) and nothing else, never built.
class Maker : public TestObject {
public:
    static ScriptInfoT<Maker> s_Info;
};

// "NamedOnly": only named methods.
class NamedOnly : public TestObject {
public:
    NamedOnly();
    static ScriptInfoT<NamedOnly> s_Info;
};

// "SubJob" derives from Job and hides Go with an attribute of the same name.
class SubJob : public Job {
public:
    SubJob();
    static ScriptInfoT<SubJob> s_Info;
};

// "Worker": a method and an attribute that must run on the owner thread.
class Worker : public TestObject {
public:
    Worker();
    static ScriptInfoT<Worker> s_Info;
    std::atomic<uint32_t> m_RanOn{0};
    double m_Value = 0;
};

// The process's scripting configuration for the tests: the calling (main) thread becomes the
// owner thread; AllowRestricted answers g_TestAllowRestricted; the host object is g_TestApp.
extern bool g_TestAllowRestricted;
extern Job* g_TestApp;
void InitTestScripting();

// Calls a special member of object through the root class chain.
ScriptArgs CallSpecial(ScriptObject* object, uint32_t id, std::initializer_list<ScriptVal> args,
                       bool set = false);
