/*
 * Keeps the value and schema tables, texts and load state of a media record, and folds a pending
 * record into it once that one is complete. SetPending links records into a chain; GetData and
 * GetSchema try MergePending before they answer, so callers need not ask for the merge.
 * MergePending leaves the tables to MergeMissingKeys, while FormatValue only turns one table value
 * into display text. GetData holds the record's lock while MergePending takes it again, so that
 * lock must be re-entrant.
 */
#include "media/metadata/MetaData.h"

#include "platform/Log.h"
#include "script/core/TableEntry.h"

#include <cmath>
#include <cstdint>
#include <mutex>

// Both start as empty tables rather than nil, because MergeMissingKeys does nothing unless both
// sides are tables.
MetaData::MetaData(orvel::TagList*) : data(SVT_Table), schema(SVT_Table) {}

MetaData::~MetaData() {
    if (pending) pending->DecRef();
}

namespace {

// The key's table of one of the two tables, made an empty table when missing or nil.
ScriptVal* KeyTable(ScriptVal& table, const char* key) {
    if (!key) return &table;
    ScriptVal& entry = table.FindKey(key);
    // A lookup leaves its key behind in the table; a non-table value already stored there is
    // returned as it is.
    if (entry.IsNil()) entry = SVT_Table;
    return &entry;
}

} // namespace

ScriptVal* MetaData::GetData(const char* key) {
    std::scoped_lock guard(lock);
    // The answer is ignored: while the pending chain is incomplete the caller gets this record's
    // own values, and a later call may find more keys.
    MergePending();
    return KeyTable(data, key);
}

ScriptVal* MetaData::GetSchema(const char* key) {
    std::scoped_lock guard(lock);
    MergePending();
    return KeyTable(schema, key);
}

int32_t MetaData::GetState() {
    std::scoped_lock guard(lock);
    int32_t below = pending ? pending->GetState() : kMetaStateComplete;
    return below < state ? below : state;
}

void MetaData::SetState(int32_t newState) {
    std::scoped_lock guard(lock);
    state = newState;
}

int32_t MetaData::GetSerial() {
    std::scoped_lock guard(lock);
    return serial;
}

void MetaData::BumpSerial() {
    std::scoped_lock guard(lock);
    ++serial;
}

// Whether record is this record or lies on its pending chain. Locks each record on the way, in
// the chain's own order.
bool MetaData::HoldsInChain(const MetaData* record) {
    std::scoped_lock guard(lock);
    if (record == this) return true;
    return pending && pending->HoldsInChain(record);
}

void MetaData::SetPending(MetaData* record) {
    // Checked before this record's own lock is taken, since the walk locks from record downwards
    // and this record may lie further down that chain.
    if (record && record->HoldsInChain(this)) {
        LogPrintf(2, "ERROR: metadata record refused as its own pending record\n");
        record->DecRef();
        return;
    }
    MetaData* old = nullptr;
    {
        std::scoped_lock guard(lock);
        if (record == pending) {
            // Already pending: the record keeps the one reference it holds.
            if (record) record->DecRef();
            return;
        }
        old = pending;
        pending = record;
    }
    if (old) old->DecRef();
}

bool MetaData::MergePending() {
    // This record first, then its pending record: a reader on another thread that holds this
    // record's lock sees the tables either before or after the merge, never during it.
    std::scoped_lock guard(lock);
    MetaData* from = pending;
    if (!from) return true;
    {
        std::scoped_lock fromGuard(from->lock);
        int32_t below = from->pending ? from->pending->GetState() : kMetaStateComplete;
        int32_t chainState = below < from->state ? below : from->state;
        // Nothing has been changed up to here, so a refused merge can simply be tried again later.
        if (chainState != kMetaStateComplete) return false;
        // In a chain A, B, C, B first takes what it lacks from C and then A from B, so the value
        // nearest to A wins.
        from->MergePending();
        MergeMissingKeys(from->data, data);
        MergeMissingKeys(from->schema, schema);
        StrBuf* texts[] = {&folder, &prefix, &suffix, &spareText1, &clipName, &spareText2};
        const StrBuf* fromTexts[] = {&from->folder,     &from->prefix,   &from->suffix,
                                     &from->spareText1, &from->clipName, &from->spareText2};
        for (int i = 0; i < 6; ++i)
            if (texts[i]->IsEmpty()) texts[i]->Set(fromTexts[i]->Text());
        if (!project) project = from->project;
        ++serial;
        pending = nullptr;
    }
    // Done after fromGuard has ended, because this may destroy the record together with its lock.
    from->DecRef();
    return true;
}

void MetaData::SetProject(PlxProject* newProject, bool) {
    std::scoped_lock guard(lock);
    project = newProject;
    if (pending) pending->SetProject(newProject, false);
}

// With source {File={a=1, b=2}} and target {File={a=5}}, the recursion into File leaves target as
// {File={a=5, b=2}}.
void MergeMissingKeys(const ScriptVal& source, ScriptVal& target) {
    if (!source.IsTable() || !target.IsTable()) return;
    TableEntry* cursor = nullptr;
    while (source.NextKey(cursor)) {
        const ScriptVal& key = cursor->GetKey();
        const ScriptVal& value = cursor->GetValue();
        if (!target.Exists(key)) {
            target.FindKey(key) = value;
            continue;
        }
        ScriptVal& mine = target.FindKey(key);
        if (mine.IsNil())
            mine = value;
        else if (mine.IsTable() && value.IsTable())
            MergeMissingKeys(value, mine);
    }
}

namespace {

// Truncation to a 32-bit integer that stays defined for NaN and numbers out of range.
int32_t Truncate32(double number) {
    if (!(number == number)) return 0;
    if (number >= 2147483647.0) return INT32_MAX;
    if (number <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(number);
}

} // namespace

const char* MetaData::FormatValue(StrBuf* out, const ScriptVal& schemaEntry, const ScriptVal& value) {
    if (!out) return nullptr;
    // This text stays when no case below applies, for example for a number under Type "String" or
    // for an unknown Type.
    out->Set("???");
    if (schemaEntry.IsTable() && schemaEntry.FindKeyConst("Type").IsString()) {
        const ScriptVal& type = schemaEntry.FindKeyConst("Type");
        if (type == "String" || type == "Time") {
            if (value.IsString()) out->Set(value.ToString(""));
        } else if (type == "Float" || type == "Number") {
            out->Format("%g", value.ToNumber(0));
        } else if (type == "Int") {
            out->Format("%d", Truncate32(value.ToNumber(0)));
        }
        return out->Text();
    }
    if (value.IsNumber()) {
        double number = value.ToNumber(0);
        // 25.0 equals its truncation and prints as "25"; 23.976 does not and goes to %g.
        // 3000000000 is clamped to 2147483647, so it differs too and prints as "3e+09".
        if (number == static_cast<double>(Truncate32(number)))
            out->Format("%d", Truncate32(number));
        else
            out->Format("%g", number);
    } else if (value.IsString()) {
        out->Set(value.ToString(""));
    } else if (value.IsNil()) {
        out->Set("nil");
    }
    return out->Text();
}
