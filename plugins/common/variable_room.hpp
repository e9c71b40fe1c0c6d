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

#include "memoryledger.hpp"

// The room of one solver.  Every growth to a new largest variable is
// compared with what the process may use at that moment, less what other
// solvers (of any plug-in) hold granted and not yet allocated.
class VariableRoom {
public:
    explicit VariableRoom(uint64_t bytes_per_variable);
    ~VariableRoom() { settle(claimed); }
    VariableRoom(const VariableRoom &) = delete;
    VariableRoom &operator=(const VariableRoom &) = delete;

    // Throws VariableRoomException, having changed nothing, unless the
    // arrays for growing from the 'known' variables the solver holds to
    // 'wanted' fit.  The growth is held in the ledger until settled.
    void claim(uint64_t known, uint64_t wanted) {
        if (wanted > claimed && wanted > known) claimMore(known, wanted);
    }

    // The solver now holds the arrays of 'known' variables: what they took
    // is no longer held for it.
    void settle(uint64_t known) {
        if (reserved) hold(claimed > known ? claimed - known : 0);
    }

    // Gives up the claim beyond 'limit' variables (a batch that stopped
    // before its largest variable), keeping what the solver holds.
    void trim(uint64_t known, uint64_t limit) {
        if (claimed > limit) claimed = limit > known ? limit : known;
        settle(known);
    }

private:
    void claimMore(uint64_t known, uint64_t wanted);
    void hold(uint64_t variables);

    MemoryLedger &ledger;
    uint64_t per_variable;
    uint64_t claimed = 0;   // variable count granted to the growth
    // Variable count found to fit at this solver's last look, a little
    // beyond what it claimed: growing up to it needs no new look, so a
    // formula that grows one variable at a time reads the system's figures
    // a few dozen times, not once per variable.  The ledger does not hold
    // it: it withholds nothing from other solvers.
    uint64_t looked = 0;
    uint64_t reserved = 0;  // bytes held in the ledger
};

#endif
