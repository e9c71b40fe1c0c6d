// Keeps an adapter from growing its solver to a variable count whose
// per-variable arrays cannot fit in memory.
//
// A solver sizes its arrays by the largest variable it has seen, so one
// literal near 2^31 asks for hundreds of gigabytes.  Left alone, the
// allocation either fails late (a bad_alloc deep inside the solver) or,
// with overcommitted memory, succeeds and is filled page by page until
// the kernel's out-of-memory killer ends the whole process.  Asking first
// turns both into a std::bad_alloc before anything is allocated, which
// the binding raises as MemoryError.
#ifndef BRANTLE_PLUGIN_VARIABLE_ROOM_HPP
#define BRANTLE_PLUGIN_VARIABLE_ROOM_HPP

#include <cstdint>

// Bytes this process may still allocate: the least of what the system has
// available, what the address-space and data-size limits leave, and what
// the memory limits of the process's control groups leave.  UINT64_MAX
// when none of them can be read.
uint64_t usable_memory();

class VariableRoom {
public:
    explicit VariableRoom(uint64_t bytes_per_variable) : per_variable(bytes_per_variable) {}

    // Throws std::bad_alloc unless growing from 'known' to 'wanted'
    // variables fits.  Room once found is remembered for half of what
    // was left, so a formula that grows one variable at a time reads the
    // system's figures a few dozen times, not once per variable.
    void claim(uint64_t known, uint64_t wanted);

private:
    uint64_t per_variable;
    uint64_t granted = 0;  // variable count known to fit
};

#endif
