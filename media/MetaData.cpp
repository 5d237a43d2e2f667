/*
 * Creates the record and destroys it through its reference count.
 */
#include "media/MetaData.h"

MetaData::MetaData() : data(SVT_Table), schema(SVT_Table) {}

void MetaData::Release() {
    // fetch_sub returns the earlier count, so 1 marks the last reference.
    if (m_References.fetch_sub(1) == 1) delete this;
}
