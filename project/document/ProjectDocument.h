#pragma once
// The project file: names shared by its writer and its reader, and the clock that stamps a save.
#include "platform/DateTime.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class PlxProject;

// One crop corner of a version: the attribute of the "Crop" element, the version node's
// parameter and its default.
struct ProjectCropCorner {
    const char* attribute;
    const char* parameter;
    double defaultValue;
};
// The sixteen corners in the order of the "Crop" element (and of VersionRecord::crop).
extern const ProjectCropCorner ProjectCropTable[16];

// The current time in UTC, as a save stamps it. Tests install a fixed clock (null: the system's).
DateTime ProjectSaveClock();
void SetProjectSaveClock(DateTime (*clock)());

// Queues work for the project save thread, in order with the project writes; name is what
// WaitForSaves reports while the task waits or runs. The save thread is started when needed.
void QueueSaveTask(const std::string& name, std::function<void()> task);
// Called by a task on the save thread that got nothing done (its file was busy) and queued itself
// again: WaitForSaves does not count it as progress, so that its limit still ends the wait for a
// file that stays busy.
void SaveTaskMadeNoProgress();

// Shows the user that the project file at destination could not be written, and why: the
// dialog of every failed save ("Couldn't save project file '%s': %s", with the error code when
// not 0).
void ShowProjectSaveError(PlxProject* project, const std::string& destination, const std::string& reason,
                          int error);

// ---- The save thread's hooks for tests (ProjectSave.cpp) ----
// The call that writes a project file (null: WriteWholeFile, which replaces the file atomically).
// It answers like WriteWholeFile, with errno set on failure.
using ProjectFileWriter = bool (*)(const char* path, const char* data, int64_t length);
void SetProjectFileWriter(ProjectFileWriter writer);
// How long WaitForSaves waits without a finished job before it gives up (30000 ms until set).
void SetProjectSaveWaitLimit(int32_t milliseconds);
// The data folder that belongs to a project file: the path without its ".plxprj" (any case)
// followed by ".data\\" (at most 255 characters).
std::string ProjectDataFolderOf(const std::string& path);
// The history folder of a save at the time (UTC) below the data folder (its real path, with its
// closing separator): "%shistory\\%s\\" with the time stamp's seconds read "00".
std::string ProjectHistoryFolder(const std::string& dataFolder, const DateTime& time);

// ---- Media descriptions ----
// A sequence's pattern: the folder as stored, the file-name prefix, the frame numbers in file
// order cut into runs of consecutive numbers ("%d" or "%d-%d", joined by ","), the padding marks
// ("#" for four digits, otherwise one "@" per digit) and the suffix.
std::string ProjectFramePattern(const std::string& folder, const std::string& prefix,
                                const std::vector<int32_t>& frames, int32_t digits,
                                const std::string& suffix);
// A media file name or pattern as the document holds it: every '/' turned into '\', then every
// backslash doubled.
std::string ProjectMediaPathText(const std::string& path);
