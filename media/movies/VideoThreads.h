#pragma once
// Inside the video sources: the reader lock with the job list, the probe queue, and the two
// threads' handles, shared by VideoSource.cpp and VideoProbe.cpp. Lock order as in VideoSource.h.
#include "media/movies/VideoSource.h"
#include "platform/Locked.h"

#include <memory>

class Thread;

namespace VideoThreads {

// Guards the job list and every job field but the opened flag.
CritSec& ReaderLock();
// Appends the command unless it is queued already or the job has left the list, then wakes the
// reader thread. Takes the reader lock.
void Queue(const std::shared_ptr<VideoJob>& job, int32_t command);
void WakeReader();
void WakeProbe();
void MarkFailed(const std::shared_ptr<VideoJob>& job);
bool IsOpened(VideoJob& job);

// The probe queue (its own lock).
CritSec& ProbeLock();
// Appends a request unless one for the same name (ASCII case folded) is queued.
void AddProbeRequest(const std::shared_ptr<VideoJob>& job, const std::string& fileName);
// Drops the queued requests of the job.
void RemoveProbeRequests(const VideoJob* job);
void ClearProbeQueue();
int32_t ProbeQueueLength();

// The probe thread's procedure.
uint32_t ProbeThreadMain(Thread* self, void* data);

} // namespace VideoThreads
