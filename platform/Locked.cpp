#include "platform/Locked.h"

uint64_t NextSerial() {
    static LockedCount counter; // made once, thread-safely, on first use
    return uint64_t(counter.FetchAdd(1));
}
