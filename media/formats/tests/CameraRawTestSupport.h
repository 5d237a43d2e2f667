#pragma once
// What the camera-raw tests share: a temporary folder mapped as "Pallex:" (where the reader looks
// for its plug-in), a fresh library load for each test, and pre-reads into a metadata record.
#include "RenderDevices/LowLevel2/PathMapHost.h"
#include "media/formats/CameraRawLibrary.h"
#include "media/formats/ImageFormat.h"
#include "media/metadata/MetaData.h"
#include "script/core/ScriptVal.h"
#include "script/testing/TempFolder.h"
#include "script/util/NativePath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Maps "Pallex:" onto one folder; nothing else.
class PallexFolderHost : public PathMapHost {
public:
    explicit PallexFolderHost(const std::string& nativeFolder)
        : m_Folder(InternalPath(nativeFolder.c_str()) + "\\") {}
    PlxProject* CurrentProject() override { return nullptr; }
    void BuildMapTable(PlxProject*, ScriptVal& table) override {
        table = SVT_Table;
        table.FindKey("Pallex:") = m_Folder.c_str();
    }

private:
    std::string m_Folder;
};

class CameraRawTest : public testing::Test {
protected:
    CameraRawTest() : m_Host(pallex.Path()), m_Previous(GetPathMapHost()) {
        SetPathMapHost(&m_Host);
        ResetCameraRawLibraryForTests();
    }
    ~CameraRawTest() override {
        ResetCameraRawLibraryForTests();
        SetPathMapHost(m_Previous);
    }

    // Pre-reads a frame through the handle the frame cache uses; data receives the "File" table.
    bool PreRead(const std::vector<uint8_t>& frame, ImageInfo* info = nullptr, ScriptVal* data = nullptr) {
        MetaData* record = new MetaData();
        record->IncRef();
        ImageInfo header;
        ImageReader handle;
        bool read = handle.PreReadMemory("frame.rmf", kImageCameraRaw, frame.data(), frame.size(),
                                         info ? info : &header, record, "File", nullptr);
        if (data) {
            record->ObtainLock();
            *data = *record->GetData("File");
            record->ReleaseLock();
        }
        EXPECT_EQ(record->refCount.load(), 1) << "the reader gave its metadata references back";
        record->DecRef();
        return read;
    }

    TempFolder pallex;

private:
    PallexFolderHost m_Host;
    PathMapHost* m_Previous;
};
