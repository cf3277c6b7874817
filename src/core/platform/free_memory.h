#pragma once

namespace movola {

// The C library's allocator keeps memory that the program freed, for its own reuse; a program
// that idles all day after a busy moment (start-up, a break) holds it for nothing.
class FreeMemory {
public:
    // Hands what the allocator holds free back to the system. Returns whether anything could be
    // handed back; false where the C library has no such call.
    static bool returnToSystem();
};

} // namespace movola
