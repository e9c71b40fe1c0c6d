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
// What a growth asks for is what the solver will allocate for it: the
// whole new arrays when it passes their capacity (array_growth.hpp), the
// pages it fills otherwise.
#ifndef BRANTLE_PLUGIN_VARIABLE_ROOM_HPP
#define BRANTLE_PLUGIN_VARIABLE_ROOM_HPP

#include <array>
#include <cstddef>
#include <cstdint>

#include "array_growth.hpp"
#include "memoryledger.hpp"

// The room of one solver.  Every growth to a new largest variable is
// compared with what the process may use at that moment, less what other
// solvers (of any plug-in) hold granted and not yet allocated.
class VariableRoom {
public:
    static const size_t MAX_GROUPS = 4;

    // 'groups' describes the solver's arrays; it must outlive the room.
    template <size_t N>
    explicit VariableRoom(const ArrayGroup (&groups)[N]) : VariableRoom(groups, N) {
        static_assert(N <= MAX_GROUPS, "a room follows at most MAX_GROUPS groups of arrays");
    }
    ~VariableRoom() { hold(0); }
    VariableRoom(const VariableRoom &) = delete;
    VariableRoom &operator=(const VariableRoom &) = delete;

    // Throws VariableRoomException, having changed nothing, unless the
    // arrays for growing from the 'known' variables the solver holds to
    // 'wanted' fit.  The growth is held in the ledger until settled.
    void claim(uint64_t known, uint64_t wanted) {
        if (wanted <= claimed || wanted <= known)
            return;
        if (known == line_known && wanted <= line_end) {
            claimed = wanted;
            hold(cost_on_line(wanted));
            settle_rate = made_rate;
            return;
        }
        claimMore(known, wanted);
    }

    // The solver now holds the arrays of 'known' variables: what they took
    // is no longer held for it.
    void settle(uint64_t known) {
        if (line_known && known >= line_known && known <= claimed && known <= settle_end) {
            // Within their capacity the arrays were not made anew: only
            // the pages the new variables fill are no longer held.
            uint64_t moved = known - line_known;
            offset -= static_cast<int64_t>(made_rate * moved);
            for (size_t g = 0; g < count; ++g)
                if (!groups[g].by_search)
                    current[g].variables = known;
            line_known = known;
            hold(reserved - settle_rate * moved);
            return;
        }
        made(false, known);
    }

    // The variable count granted: growing the solver to it in one step
    // allocates what the claims judged, and needs no further claim.
    uint64_t granted() const { return claimed; }

    // A search has made the arrays it makes for 'known' variables.
    void searched(uint64_t known) { made(true, known); }

    // Gives up the claim beyond 'limit' variables (a batch that stopped
    // before its largest variable), keeping what the solver holds.
    void trim(uint64_t known, uint64_t limit) {
        if (claimed > limit)
            claimed = limit > known ? limit : known;
        made(false, known);
    }

    // For a room that holds nothing yet: throws VariableRoomException
    // unless a copy of the solver whose room is 'origin' fits, its arrays
    // made for 'variables' and grown then to 'wanted'.  Once the copy
    // is made, copied() tells what it holds.
    void claimCopy(const VariableRoom &origin, uint64_t variables, uint64_t wanted);
    // The copy of 'origin' now holds the arrays of 'known' variables.
    void copied(const VariableRoom &origin, uint64_t known);

private:
    VariableRoom(const ArrayGroup *groups, size_t count);

    // Of each group: the capacity of the arrays the solver holds, and the
    // variables they were made for.
    struct Arrays {
        Capacity capacity;
        uint64_t variables = 0;
    };
    using State = std::array<Arrays, MAX_GROUPS>;

    void claimMore(uint64_t known, uint64_t wanted);
    // Draws the line along which the next growths need no arithmetic of
    // capacities: up to 'line_end' variables no array is made anew beyond
    // what the claim makes, and no look is due, so what a growth to w
    // allocates is rate * w + offset.  One variable at a time, a formula
    // then pays a few additions a step.
    void drawLine();
    uint64_t cost_on_line(uint64_t wanted) const {
        return static_cast<uint64_t>(static_cast<int64_t>(rate * wanted) + offset);
    }
    void grant(uint64_t wanted, uint64_t needed, const State &after);
    void made(bool by_search, uint64_t known);
    void advance(State &state, bool by_search, uint64_t known) const;
    void hold(uint64_t bytes);
    // What growing every group to 'wanted' variables allocates; 'state'
    // is then that of the grown arrays.
    uint64_t cost(State &state, uint64_t wanted) const;
    // Bytes the arrays of 'state' take, counting what they are made for
    // and what their variables fill, so that a growth that only fills
    // arrays already made still moves it.
    uint64_t footprint(const State &state) const;

    MemoryLedger &ledger;
    const ArrayGroup *groups;
    size_t count;
    State current{};  // of the arrays the solver holds
    uint64_t claimed = 0;  // variable count granted to the growth
    // What this solver's arrays may take, the growth in progress included,
    // without a new look at the system: at its last look it found room for
    // a little more than it claimed, so a formula that grows one variable
    // at a time reads the system's figures a few dozen times, not once per
    // variable.  The ledger does not hold it: it withholds nothing from
    // other solvers.
    uint64_t looked = 0;
    uint64_t reserved = 0;  // bytes held in the ledger
    uint64_t rate = 0;  // what a variable adds along the line
    int64_t offset = 0;
    uint64_t line_end = 0;
    uint64_t line_known = 0;  // variables the growth groups hold
    // How the line's offset and the hold move with each variable the
    // growth groups make within their capacity, up to 'settle_end'.
    uint64_t made_rate = 0;
    uint64_t settle_rate = 0;
    uint64_t settle_end = 0;
};

#endif
