// The loader's references: records of other files of its media item (comps whose rendered output
// stands in for the item's media), read from their files, reordered, copied and taken over.
#include "RenderDevices/LowLevel2/Files.h"
#include "RenderDevices/LowLevel2/SequenceList.h"
#include "farm/CompFiles.h"
#include "graph/LoaderRef.h"
#include "graph/NodeKinds.h"

#include <algorithm>
#include <cstdio>

namespace {

// The index-th output without pass-through (the last such when there are fewer); 0 when none.
int32_t LoaderRefsPlainOutput(const LoaderRef* ref, int32_t index) {
    int32_t found = 0, seen = 0;
    for (size_t i = 0; i < ref->outputs.size(); ++i) {
        if (ref->outputs[i]->passThrough) continue;
        found = int32_t(i);
        // The count is compared before it grows, so index is zero-based among the plain outputs.
        // With outputs plain, pass-through, plain, index 1 stops at position 2, and index 5 runs
        // off the end and also gives 2.
        if (seen++ == index) break;
    }
    return found;
}

} // namespace

bool LoaderRef::FileChanged() const {
    if (file.empty()) return false;
    DateTime now{};
    if (!GetFileModTime(file.c_str(), now)) return false;
    // Only a strictly later time counts, so a file replaced by one with an equal or older time
    // reads as unchanged.
    return now.IsLaterThan(fileTime);
}

void _Loader::ReadRef(LoaderRef* ref, int32_t wanted) {
    if (!ref) return;
    if (!ref->file.empty()) {
        // Taken before the contents, so a write that lands during the read can still show up as
        // later in FileChanged.
        GetFileModTime(ref->file.c_str(), ref->fileTime);
        // The current ranges go in as starting values and are written back below whether or not
        // the read succeeds.
        CompRange render{ref->renderStart, ref->renderEnd}, global{ref->globalStart, ref->globalEnd};
        if (ReadCompRanges(ref->file.c_str(), &render, &global, &ref->outputs)) {
            if (std::optional<std::string> chat = ReadCompChatPath(ref->file.c_str())) {
                std::printf("chat '%s'\n", chat->c_str());
                std::fflush(stdout);
                ref->chatPath = *chat;
            }
        }
        ref->renderStart = render.first;
        ref->renderEnd = render.last;
        ref->globalStart = global.first;
        ref->globalEnd = global.last;
    }
    if (ref->outputs.empty()) return;
    // With three outputs, a wanted 7 becomes 2 and a wanted -1 becomes 0.
    ref->output = std::clamp<int32_t>(wanted, 0, int32_t(ref->outputs.size()) - 1);
    // Dropped before the scan, so a scan that finds nothing leaves no sequence behind from the
    // output chosen before.
    ref->outputSequence.reset();
    std::unique_ptr<SequenceList> list =
        ref->outputs[size_t(ref->output)]->ScanFiles(ref->renderStart, ref->renderEnd);
    if (list && list->First()) {
        // The reference takes over the first sequence and the list then lets go of it, so that
        // just one of them owns it when the list is destroyed.
        ref->outputSequence.reset(list->First());
        list->RemoveCurrent();
    }
}

// The caller owns the result, which is not yet in refs.
LoaderRef* _Loader::MakeRef(const char* file, const char* name, int32_t output) {
    auto* ref = new LoaderRef();
    ref->file = file ? file : "";
    ref->name = name ? name : "";
    ReadRef(ref, std::max(output, 0));
    return ref;
}

LoaderRef* _Loader::AddRef(const char* file, const char* name, int32_t output) {
    LoaderRef* ref = MakeRef(file, name, output);
    refs.push_back(ref);
    return ref;
}

LoaderRef* _Loader::InsertRef(const char* file, const char* name, int32_t position) {
    LoaderRef* ref = AddRef(file, name, 0);
    // AddRef has put the new record at the end; it is taken off again so that count covers just
    // the older ones.
    refs.pop_back();
    const int64_t count = int64_t(refs.size());
    // The record goes after position, but never before the first reference unless the list is
    // empty. With three records, position 0 inserts at 1, -5 also at 1, and 9 at 3. The 64-bit sum
    // keeps the largest position from overflowing.
    int64_t at = int64_t(position) + 1;
    if (at >= count) at = count;
    if (at < 1) at = count == 0 ? 0 : 1;
    refs.insert(refs.begin() + at, ref);
    return ref;
}

void _Loader::RefreshRefs() {
    for (LoaderRef* ref : refs)
        ReadRef(ref, ref->output);
}

void _Loader::SelectRefOutput(int32_t index, bool skipPassThrough) {
    // Just the first reference follows index; the others go to output 0, or to their first plain
    // output. Plain outputs are looked up in the lists from the previous read, before ReadRef
    // reads the file again.
    for (size_t i = 0; i < refs.size(); ++i) {
        int32_t chosen = i == 0 ? std::max(index, 0) : 0;
        if (skipPassThrough) chosen = LoaderRefsPlainOutput(refs[i], chosen);
        ReadRef(refs[i], chosen);
    }
}

int32_t _Loader::GetRefOutput() const {
    return refs.empty() ? 0 : refs.front()->output;
}

int32_t _Loader::MoveRefUp(int32_t position) {
    // Position 1 stays put too, because moving it would displace the first reference. The result
    // is the record's new position, or the given one when nothing moved.
    if (position < 2 || int64_t(position) > int64_t(refs.size()) - 1) return position;
    std::swap(refs[size_t(position)], refs[size_t(position) - 1]);
    return position - 1;
}

int32_t _Loader::MoveRefDown(int32_t position) {
    if (position < 1 || int64_t(position) > int64_t(refs.size()) - 2) return position;
    std::swap(refs[size_t(position)], refs[size_t(position) + 1]);
    return position + 1;
}

void _Loader::RemoveRef(int32_t position) {
    // The first reference cannot be removed here.
    if (position < 1 || int64_t(position) > int64_t(refs.size()) - 1) return;
    delete refs[size_t(position)];
    refs.erase(refs.begin() + position);
}

void _Loader::CopyRefs(const std::vector<LoaderRef*>& others) {
    const size_t count = std::min(refs.size(), others.size());
    for (size_t i = 0; i < count; ++i) {
        // A record shared by both lists must be skipped, since it would be deleted before being
        // copied.
        if (!others[i] || others[i] == refs[i]) continue;
        const int32_t kept = refs[i]->output;
        delete refs[i];
        refs[i] = new LoaderRef(*others[i]);
        // The first reference keeps its own output number, which RefreshRefs later passes to
        // ReadRef.
        if (i == 0) refs[i]->output = kept;
    }
}

void _Loader::TakeMedia(_Loader* other) {
    if (!other || other == this) return;
    delete sequence;
    sequence = nullptr;
    if (!other->refs.empty()) {
        CopyRefs(other->refs);
        // Records the own list has no place for are taken as copies too, so that the media is
        // not lost when this loader had fewer (or no) references.
        for (size_t i = refs.size(); i < other->refs.size(); ++i)
            refs.push_back(new LoaderRef(*other->refs[i]));
    } else {
        // The sequence is moved, not copied; clearing the other's pointer keeps two loaders from
        // deleting it.
        sequence = other->sequence;
        other->sequence = nullptr;
    }
    UpdateLength();
}
