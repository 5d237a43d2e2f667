/*
 * Gives the reader interface its default behaviour: a reader that recognises no file, opens and
 * decodes nothing, and has no pixels to hand out.
 */
#include "media/movies/VideoFormat.h"

#include "media/metadata/MetaData.h"

int32_t VideoFormat::IsThisFormat(const char*) {
    return 0;
}
bool VideoFormat::Open(const char*) {
    return false;
}
void VideoFormat::Close() {}
void VideoFormat::Free() {}
void VideoFormat::FreeBuffers() {}
bool VideoFormat::IsFree() {
    return true;
}
bool VideoFormat::DecodeCurrent() {
    return false;
}
bool VideoFormat::SetFrame(int32_t) {
    return false;
}
void VideoFormat::SetDecodeScale(int32_t) {}
void VideoFormat::Metadata(MetaData* record, const char*) {
    // The caller's reference is consumed even though nothing is copied; an override has to release
    // it too.
    if (record) record->DecRef();
}
uint8_t* VideoFormat::GetBuffer(int32_t, int32_t*, uint32_t*, uint32_t*) {
    return nullptr;
}
void VideoFormat::ReleaseBuffer(uint8_t*) {}
void VideoFormat::FreeFrameBuffer() {}
