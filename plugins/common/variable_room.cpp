#include "variable_room.hpp"

#include <algorithm>
#include <atomic>

#include "isat.hpp"

namespace {

// The binding's ledger, once it has handed it over; a plug-in loaded by
// anything else keeps an account of its own.
std::atomic<MemoryLedger *> shared{nullptr};

MemoryLedger &process_ledger() {
    static MemoryLedger own;
    MemoryLedger *given = shared.load(std::memory_order_acquire);
    return given ? *given : own;
}

// How far beyond a growth the next one may go without a look: with the
// solver, so that the looks of a formula that grows one variable at a time
// are spaced out geometrically, yet never more than a small share of what
// was left, and little for a small solver, of which there may be thousands.
uint64_t beyond(uint64_t target, uint64_t left_after) {
    const uint64_t least = uint64_t(1) << 18;
    return std::min(left_after / 16, std::max(least, target / 2));
}

}  // namespace

// The binding calls this before it makes the first solver of the plug-in.
BRANTLE_PLUGIN_EXPORT void share_memory_ledger(MemoryLedger *ledger) {
    shared.store(ledger, std::memory_order_release);
}

// Each room keeps the ledger it started with: its hold goes back there.
VariableRoom::VariableRoom(const ArrayGroup *groups, size_t count)
    : ledger(process_ledger()), groups(groups), count(count) {}

void VariableRoom::hold(uint64_t bytes) {
    ledger.rehold(reserved, bytes);
    reserved = bytes;
}

// Variables come from 32-bit literals and arrays take a few hundred bytes
// a variable, so none of these sums can overflow.
uint64_t VariableRoom::cost(State &state, uint64_t wanted) const {
    uint64_t bytes = 0;
    for (size_t g = 0; g < count; ++g) {
        const ArrayGroup &group = groups[g];
        Arrays &arrays = state[g];
        if (wanted <= arrays.variables)
            continue;
        uint64_t needed = slots_for(group, wanted);
        if (needed > arrays.capacity.low) {
            // The new arrays are made while the old ones are still held.
            arrays.capacity = grown(group, arrays.capacity, needed);
            bytes += arrays.capacity.high * group.bytes;
        } else {
            bytes += (needed - slots_for(group, arrays.variables)) * group.bytes;
        }
        arrays.variables = wanted;
    }
    return bytes;
}

uint64_t VariableRoom::footprint(const State &state) const {
    uint64_t bytes = 0;
    for (size_t g = 0; g < count; ++g)
        bytes += (state[g].capacity.high + slots_for(groups[g], state[g].variables)) *
                 groups[g].bytes;
    return bytes;
}

// The solver may have grown without a settle in between (into variables
// claimed before): its arrays grew by their rule all the same.
void VariableRoom::advance(State &state, bool by_search, uint64_t known) const {
    for (size_t g = 0; g < count; ++g) {
        Arrays &arrays = state[g];
        if (groups[g].by_search != by_search || known <= arrays.variables)
            continue;
        arrays.capacity = grown(groups[g], arrays.capacity, slots_for(groups[g], known));
        arrays.variables = known;
    }
}

void VariableRoom::claimMore(uint64_t known, uint64_t wanted) {
    advance(current, false, known);
    State after = current;
    uint64_t needed = cost(after, wanted);
    if (footprint(after) + needed <= looked) {
        hold(needed);
        claimed = wanted;
    } else {
        grant(wanted, needed, after);
    }
    drawLine();
}

// Past the claim, a group whose arrays hold the next variables costs what
// those variables fill, and one that must make its arrays anew costs the
// new arrays, the same until they are full: either way the cost is linear
// in w, and so is the footprint.
void VariableRoom::drawLine() {
    uint64_t end = UINT64_MAX, fixed = 0, footprint_rate = 0;
    int64_t constant = 0;
    rate = made_rate = settle_rate = 0;
    line_known = 0;
    settle_end = UINT64_MAX;
    uint64_t next = claimed + 1;
    for (size_t g = 0; g < count; ++g) {
        const ArrayGroup &group = groups[g];
        const Arrays &arrays = current[g];
        uint64_t per_variable = group.bytes * group.slots_per_variable;
        Capacity capacity = arrays.capacity;
        uint64_t fits = capacity.low < group.slots_beyond + group.slots_per_variable
                            ? 0
                            : (capacity.low - group.slots_beyond) / group.slots_per_variable;
        if (!group.by_search) {
            line_known = arrays.variables;
            settle_end = std::min(settle_end, fits);
            if (claimed <= fits)
                settle_rate += per_variable;
        }
        if (next <= fits) {
            rate += per_variable;
            constant += static_cast<int64_t>(group.bytes * group.slots_beyond) -
                        static_cast<int64_t>(group.bytes * slots_for(group, arrays.variables));
            if (!group.by_search)
                made_rate += per_variable;
            end = std::min(end, fits);
        } else if (!capacity.high && group.rule == CapacityRule::Doubling) {
            // First made just as large as needed: new arrays of w's size.
            rate += per_variable;
            constant += static_cast<int64_t>(group.bytes * group.slots_beyond);
            footprint_rate += per_variable;
            fixed += group.bytes * group.slots_beyond;
        } else {
            capacity = grown(group, capacity, slots_for(group, next));
            if (capacity.low != capacity.high)
                capacity.low = slots_for(group, next);  // known no further
            constant += static_cast<int64_t>(group.bytes * capacity.high);
            end = std::min(end, (capacity.low - group.slots_beyond) / group.slots_per_variable);
        }
        footprint_rate += per_variable;
        fixed += group.bytes * (capacity.high + group.slots_beyond);
    }
    offset = constant;
    int64_t level = static_cast<int64_t>(fixed) + constant;
    uint64_t slope = footprint_rate + rate;
    if (level < 0 || static_cast<uint64_t>(level) > looked || !slope)
        end = 0;
    else
        end = std::min(end, (looked - static_cast<uint64_t>(level)) / slope);
    line_end = end;
}

void VariableRoom::grant(uint64_t wanted, uint64_t needed, const State &after) {
    uint64_t room = 0;
    if (!ledger.regrant(reserved, needed, room))
        throw VariableRoomException(wanted, needed, room);
    reserved = needed;
    claimed = wanted;
    uint64_t taken = footprint(after);
    looked = taken + needed + beyond(taken, room - needed);
}

// What the solver has not made yet of what it was granted stays held.
void VariableRoom::made(bool by_search, uint64_t known) {
    advance(current, by_search, known);
    State after = current;
    hold(cost(after, claimed));
    drawLine();
}

void VariableRoom::claimCopy(const VariableRoom &origin, uint64_t variables, uint64_t wanted) {
    State after{};
    uint64_t needed = 0;
    for (size_t g = 0; g < count; ++g) {
        if (groups[g].by_search || !variables)
            continue;
        after[g].capacity =
            ::copied(groups[g], origin.current[g].capacity, slots_for(groups[g], variables));
        after[g].variables = variables;
        needed += after[g].capacity.high * groups[g].bytes;
    }
    wanted = std::max(wanted, variables);
    needed += cost(after, wanted);
    grant(wanted, needed, after);
}

void VariableRoom::copied(const VariableRoom &origin, uint64_t known) {
    for (size_t g = 0; g < count; ++g) {
        if (groups[g].by_search)
            continue;
        current[g].capacity =
            ::copied(groups[g], origin.current[g].capacity, slots_for(groups[g], known));
        current[g].variables = known;
    }
    claimed = std::max(claimed, known);
    made(false, known);
}
