#pragma once

#include "Sanitizers.h"

#include <malloc.h>

// The bytes the program still holds from the allocator, in kB. A leak shows here; the resident
// set also moves when the kernel or the allocator maps a whole region at once, and under
// AddressSanitizer it grows with the quarantine, so a test of flat memory weighs this instead.
inline long HeapInUseKb() {
#ifdef KORVANEL_ASAN
    return static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024);
#else
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<long>((info.uordblks + info.hblkhd) / 1024);
#endif
}
