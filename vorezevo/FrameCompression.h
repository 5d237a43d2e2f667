#pragma once
// Single-frame compression requests, without a movie: PrefsPreview ("QTPP") compresses a picture
// as one key frame with a codec and its settings and decodes it again; AvidDVCompress ("QTAC")
// and AvidDVDecompress ("QTAD") turn a picture into one DV frame and back. Each request uses a
// temporary state of its own, disposed before the reply.
//
// Threads: the handlers run on the main thread, the steps on the worker.
class QTWorker;
class ScriptArgs;
class ScriptSymbol;

// Largest DV frame (PAL); NTSC frames take the first 120000 bytes.
constexpr unsigned kDVFrameBytesPAL = 144000;
constexpr unsigned kDVFrameBytesNTSC = 120000;

void PrefsPreviewRequest(void*, ScriptArgs& args, ScriptSymbol*, bool);
void AvidDVCompressRequest(void*, ScriptArgs& args, ScriptSymbol*, bool);
void AvidDVDecompressRequest(void*, ScriptArgs& args, ScriptSymbol*, bool);

// The worker codes "QTPP", "QTAC" and "QTAD".
void RegisterCompressionCodes(QTWorker& worker);
