#pragma once

#include <QtGlobal>

namespace movola {

// What a program that idles all day after a busy moment (start-up, a break) holds for nothing:
// the memory its allocator keeps from what the program freed, and the pages of its libraries'
// code and constant data that the busy moment brought in and the idle program never reads.
class FreeMemory {
public:
    // Hands both back to the system: the allocator's free memory, then the working set
    // (trimWorkingSet). Returns whether the allocator could hand anything back; false where the
    // C library has no such call.
    static bool returnToSystem();

    // Unmaps the resident pages of the read-only file mappings that hold no page of their own:
    // the executable's and the libraries' code and constant data, the fonts. They stay in the
    // system's file cache, and a page the program touches again is mapped again from there, as
    // the system itself would do under memory pressure. A mapping that holds a page of its own (a
    // relocated table, say) is left alone: its pages would come back as the file's, not as ours.
    // Returns the bytes unmapped; 0 where the system gives no such map of the process.
    static qint64 trimWorkingSet();
};

} // namespace movola
