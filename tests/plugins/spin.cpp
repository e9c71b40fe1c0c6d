// Long calls that end only when 'interrupt' is called, so that tests of
// interrupts and signals need no timing assumptions.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "isat.hpp"

#ifndef SPIN_VERSION
#define SPIN_VERSION BRANTLE_ISAT_VERSION
#endif
#ifndef SPIN_NAME
#define SPIN_NAME "Spin"
#endif

namespace {
class Spin final : public iSAT {
public:
    int newVar() override { return static_cast<int>(++max_var); }
    // The empty clause waits like 'solve'; any other clause is taken.
    bool addClause(const std::vector<int> &literals) override {
        if (literals.empty()) {
            wait();
            return false;
        }
        for (int literal : literals) {
            // The magnitude in unsigned arithmetic: int cannot negate -2^31.
            uint32_t var = literal < 0 ? 0u - static_cast<uint32_t>(literal)
                                       : static_cast<uint32_t>(literal);
            if (var > max_var) max_var = var;
        }
        return true;
    }
    uint32_t getMaxVar() override { return max_var; }
    E_STATE solve(const std::vector<int> &) override {
        wait();
        return UNKNOWN;
    }
    bool propagate(const std::vector<int> &, std::vector<int> &) override {
        wait();
        return false;
    }
#if defined(SPIN_DEAF)
    // Takes the request and does nothing with it: only abandoning the call
    // ends a wait.
    void interrupt() override {}
#elif defined(SPIN_REFUSES)
    void interrupt() override { throw NotImplementedException("interrupt"); }
#else
    void interrupt() override { stop.store(true); }
#endif
    void clearInterrupt() override { stop.store(false); }
    int getVersion() override { return SPIN_VERSION; }

private:
    // Each interrupt ends one wait: the request is taken when it is seen.
    void wait() {
        while (!stop.exchange(false)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    std::atomic<bool> stop{false};
    uint32_t max_var = 0;
};
}  // namespace

BRANTLE_PLUGIN_EXPORT const char *name_isat_solver() { return SPIN_NAME; }
BRANTLE_PLUGIN_EXPORT iSAT *create_isat_solver() { return new Spin; }
BRANTLE_PLUGIN_EXPORT void destroy_isat_solver(iSAT *solver) { delete static_cast<Spin *>(solver); }
