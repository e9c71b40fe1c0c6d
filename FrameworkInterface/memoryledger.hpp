// One account, for the whole process, of the memory that solvers have been
// granted for growing and have not yet allocated.
//
// A growth is judged against what the process may use at that moment (read
// from the system) less what other solvers were granted and are still
// allocating: several solvers growing at once then cannot each be granted
// the same free memory.  The binding owns the one ledger of the process and
// hands it to every plug-in as it loads (share_memory_ledger), so solvers
// of different plug-ins are judged together; the calls go through the
// virtual table, so the binding's code keeps the account whichever plug-in
// asks.  Like iSAT, the slot order is the contract.
#ifndef BRANTLE_MEMORYLEDGER_HPP
#define BRANTLE_MEMORYLEDGER_HPP

#include <atomic>
#include <cstdint>
#include <mutex>

// Bytes this process may still allocate: the least of what the system has
// available, what the address-space and data-size limits leave, and what
// the memory limits of the process's control groups leave.  UINT64_MAX
// when none of them can be read.
uint64_t usable_memory();

class MemoryLedger {
public:
    // Moves one solver's hold from 'held' to 'wanted' bytes if 'wanted'
    // fits in what the process may use now less what the others hold;
    // otherwise changes nothing.  'room' is set to that room either way.
    virtual bool regrant(uint64_t held, uint64_t wanted, uint64_t &room);
    // Moves one solver's hold from 'held' to 'wanted' bytes without a look
    // at the system: for a hold that shrinks, or one that grows into room
    // the same solver was found to have a moment before.
    virtual void rehold(uint64_t held, uint64_t wanted);

    // What all solvers hold granted and not yet allocated.
    uint64_t holding() const { return total.load(std::memory_order_relaxed); }

private:
    // Grants read the system's figures under the lock, so two threads
    // cannot both be granted the same free memory; the rest needs no lock.
    std::mutex granting;
    std::atomic<uint64_t> total{0};
};

// Set by the binding, once, for each plug-in it loads.
extern "C" typedef void (*share_memory_ledger_fn)(MemoryLedger *ledger);

#endif
