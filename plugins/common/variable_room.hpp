// Keeps an adapter from growing its solver to a variable count whose
// per-variable arrays cannot fit in memory.
//
// A solver sizes its arrays by the largest variable it has seen, so one
// literal near 2^31 asks for hundreds of gigabytes.  Left alone, the
// allocation either fails late (a bad_alloc deep inside the solver) or,
// with overcommitted memory, succeeds and is filled page by page until
// the kernel's out-of-memory killer ends the whole process.  Asking first
// turns both into a VariableRoomException before anything is allocated,
// which the binding raises as MemoryError while the solver stays usable.
#ifndef BRANTLE_PLUGIN_VARIABLE_ROOM_HPP
#define BRANTLE_PLUGIN_VARIABLE_ROOM_HPP

#include <cstdint>

// Bytes this process may still allocate: the least of what the system has
// available, what the address-space and data-size limits leave, and what
// the memory limits of the process's control groups leave.  UINT64_MAX
// when none of them can be read.
uint64_t usable_memory();

// The room of one solver.  Every growth to a new largest variable is
// compared with what the process may use at that moment, less what the
// other solvers of this library hold claimed and not yet allocated, so
// that several solvers together cannot grow past it.
class VariableRoom {
public:
    explicit VariableRoom(uint64_t bytes_per_variable) : per_variable(bytes_per_variable) {}
    ~VariableRoom();
    VariableRoom(const VariableRoom &) = delete;
    VariableRoom &operator=(const VariableRoom &) = delete;

    // Throws VariableRoomException, having changed nothing, unless the
    // arrays for growing from the 'known' variables the solver holds to
    // 'wanted' fit.  A claim that fits also holds some spare, half of
    // the solver's size but a small share of what is left, so that a
    // formula growing one variable at a time reads the system's figures
    // a few dozen times, not once per variable.
    void claim(uint64_t known, uint64_t wanted) {
        if (wanted > granted && wanted > known) claimMore(known, wanted);
    }

    // The solver now holds the arrays of 'known' variables: what they took
    // is no longer held claimed.
    void settle(uint64_t known) {
        uint64_t still = granted > known ? (granted - known) * per_variable : 0;
        if (still < reserved) giveBack(reserved - still);
    }

private:
    void claimMore(uint64_t known, uint64_t wanted);
    void giveBack(uint64_t bytes);

    uint64_t per_variable;
    uint64_t granted = 0;   // variable count known to fit
    uint64_t reserved = 0;  // bytes claimed and not yet allocated
};

#endif
