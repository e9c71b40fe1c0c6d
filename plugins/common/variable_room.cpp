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
VariableRoom::VariableRoom(uint64_t bytes_per_variable)
    : ledger(process_ledger()), per_variable(bytes_per_variable) {}

void VariableRoom::hold(uint64_t variables) {
    uint64_t bytes = variables * per_variable;
    ledger.rehold(reserved, bytes);
    reserved = bytes;
}

void VariableRoom::claimMore(uint64_t known, uint64_t wanted) {
    // Variables come from 32-bit literals and a few hundred bytes each, so
    // none of these products can overflow.
    uint64_t needed = (wanted - known) * per_variable;
    if (wanted <= looked) {
        hold(wanted - known);
        claimed = wanted;
        return;
    }
    uint64_t room = 0;
    if (!ledger.regrant(reserved, needed, room)) throw VariableRoomException(wanted, needed, room);
    reserved = needed;
    claimed = wanted;
    looked = wanted + beyond(wanted * per_variable, room - needed) / per_variable;
}
