#include "array_growth.hpp"

#include <algorithm>

namespace {

// The capacity the rule makes from exactly 'capacity' slots.
uint64_t exact(CapacityRule rule, uint64_t capacity, uint64_t needed) {
    if (needed <= capacity)
        return capacity;
    uint64_t next = capacity;
    switch (rule) {
    case CapacityRule::Doubling:
        if (!next)
            return needed;
        while (next < needed)
            next *= 2;
        break;
    case CapacityRule::PowerOfTwo:
        next = std::max<uint64_t>(next, 1);
        while (next < needed)
            next *= 2;
        break;
    case CapacityRule::ThreeHalves:
        // vec<T>::capacity: every push past the capacity adds about half.
        while (next < needed)
            next += ((next >> 1) + 2) & ~uint64_t(1);
        break;
    }
    return next;
}

// The largest capacity the rule can make for 'needed' slots from any
// capacity below them.
uint64_t at_most(CapacityRule rule, uint64_t needed) {
    if (rule == CapacityRule::ThreeHalves)
        return needed + (needed >> 1) + 2;
    return 2 * needed - 1;
}

}  // namespace

Capacity grown(const ArrayGroup &group, Capacity capacity, uint64_t needed) {
    if (needed <= capacity.low)
        return capacity;
    if (capacity.low == capacity.high) {
        uint64_t next = exact(group.rule, capacity.low, needed);
        return {next, next};
    }
    // Whether these arrays reallocate, and to what, depends on where in
    // its bounds the capacity lies: they hold 'needed' slots now, and at
    // most what either answer gives.
    return {needed, std::max(capacity.high, at_most(group.rule, needed))};
}

Capacity copied(const ArrayGroup &group, Capacity origin, uint64_t needed) {
    if (!needed)
        return {};
    switch (group.copy) {
    case CopyRule::SameCapacity:
        return origin;
    case CopyRule::Fitted: {
        uint64_t fitted = std::max<uint64_t>((needed + 1) & ~uint64_t(1), 2);
        return {fitted, fitted};
    }
    case CopyRule::Regrown:
        break;
    }
    if (group.rule == CapacityRule::Doubling)
        return {needed, at_most(group.rule, needed)};
    // Filled one slot at a time from nothing, whatever the order.
    uint64_t regrown = exact(group.rule, 0, needed);
    return {regrown, regrown};
}
