#pragma once
// Reading movies on FFmpeg: opening a movie in a state ("QTIT", "QTLH") and delivering its frames
// ("QTLF") into the state's frame mapping, or into the reply's memory block when no mapping can be
// made. Frame n is the n-th frame that decoding from the start delivers; the state's cursor keeps
// the decoder warm, so reading forward costs one decode per frame. When frame n was asked right
// after frame n - 1, the worker decodes frame n + 1 while it has nothing else to do, so that the
// client's copy of a frame and the decoding of the next one overlap.
//
// Threads: everything here runs on the worker thread, except the counters, which any thread reads.
#include <cstdint>

class QT_Msg;
class QTWorker;

// Opens fileName of the state for reading; result true when the movie has a video track that can
// be delivered. A movie the state still holds is closed first.
void OpenMovieForReading(QT_Msg& state);
// Delivers frame frameNumber (frameTime < 0) or the frame at frameTime (in timeScale units) into
// the state's mapping or *rawDataOut; result true on success.
void ReadFrame(QT_Msg& state);
// Closes the reading movie of a state (the close hook of DisposeMovieState).
void CloseReaderMovie(QT_Msg& state);

// Frames the decoders of this process have delivered, for the tests of the decode-on rule.
// A frame decoded ahead counts for the request that takes it or passes it by.
uint64_t ReaderFramesDecoded();
// Frames the worker has decoded ahead, for the tests.
uint64_t ReaderFramesReadAhead();
// The threads a movie's frames are converted on for a setting (0 automatic), and its decoder
// threads for a fixed setting. The automatic count is the cores this thread may run on. An
// automatic setting leaves the decoder's count to libavcodec, one more than the cores when there
// are several: while the worker converts a frame and replies, the extra thread decodes the frames
// after it. On two cores, idle or busy, H.264 then came about a seventh faster than from a
// decoder thread a core, and 10-bit ProRes as fast.
int ReaderDecodeThreads(int setting);
// Decoder and converter threads for movies opened from now on: 1 by default, 0 automatic. The server
// process reads ORVEL_VOREZEVO_DECODE_THREADS at start-up.
void SetReaderDecodeThreads(int threads);

// The worker codes "QTIT", "QTLH" and "QTLF"; installs the close hook.
void RegisterReaderCodes(QTWorker& worker);
