// How a solver's arrays by variable grow, so that a growth can be judged
// by what it will really allocate.
//
// A solver keeps its state by variable (and by literal) in arrays that it
// reallocates when a new variable does not fit their capacity: each new
// array is made, the old one copied into it and only then freed, and the
// new capacity follows the solver's own rule (CaDiCaL doubles its tables,
// std::vector doubles, Glucose's vec grows by about half).  So a growth
// past the capacity needs room for the whole new arrays beside the old
// ones, however few variables it adds, while a growth within it only fills
// pages of arrays already made.  Judging each growth by its own variables
// alone lets a solver grown a little at a time reach a reallocation that
// no longer fits, deep inside the solver.
#ifndef BRANTLE_PLUGIN_ARRAY_GROWTH_HPP
#define BRANTLE_PLUGIN_ARRAY_GROWTH_HPP

#include <cstdint>

// How a group of arrays picks its new capacity for 'needed' slots.
enum class CapacityRule {
    Doubling,     // CaDiCaL's tables: 'needed' at first, then doubled until it fits
    PowerOfTwo,   // a std::vector filled by push_back: 1, 2, 4, ...
    ThreeHalves,  // Glucose's vec filled by push: 2, 4, 8, 14, 22, ...
};

// How a copy of the solver makes a group's arrays.
enum class CopyRule {
    SameCapacity,  // allocated at the original's capacity
    Fitted,        // allocated for the slots in use, rounded up to even (Glucose's growTo)
    Regrown,       // grown by the rule as the copy meets its variables, from the
                   // first one it meets, which the adapter does not see
};

// Arrays of one solver that grow together, by one rule.
struct ArrayGroup {
    uint64_t bytes;               // per slot, all arrays of the group together
    uint32_t slots_per_variable;  // 2 for arrays by literal
    uint32_t slots_beyond;        // slots no variable uses (CaDiCaL's index 0)
    CapacityRule rule;
    CopyRule copy;
    // Made for new variables by the next search rather than by the growth
    // (CaDiCaL's trail and decision levels); a copy starts without them.
    bool by_search;
};

// The capacity of a group's arrays in slots: exactly known, or (after a
// copy that regrew them) known to lie between the two bounds.
struct Capacity {
    uint64_t low = 0;
    uint64_t high = 0;
};

// Slots the arrays need for 'variables'; none for no variable, as no array
// is made until the first one.
inline uint64_t slots_for(const ArrayGroup &group, uint64_t variables) {
    return variables ? variables * group.slots_per_variable + group.slots_beyond : 0;
}

// The capacity after the arrays grew to hold 'needed' slots.
Capacity grown(const ArrayGroup &group, Capacity capacity, uint64_t needed);

// The capacity of a copy's arrays for 'needed' slots, made from arrays of
// the capacity 'origin'.
Capacity copied(const ArrayGroup &group, Capacity origin, uint64_t needed);

#endif
