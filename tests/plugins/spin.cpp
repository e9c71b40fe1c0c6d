// Long calls that end only when 'interrupt' is called, so that tests of
// interrupts and signals need no timing assumptions.
#include <atomic>
#include <cstring>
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
// Counted for the whole process, so that a test reads them through a new
// instance once the one it stopped is refused or gone.
std::atomic<int> live_instances{0};
std::atomic<int> requests{0};
std::atomic<int> checks_passed{0};

class Spin final : public iSAT {
public:
    Spin() { ++live_instances; }
    ~Spin() { --live_instances; }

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
#if defined(SPIN_REFUSES)
    void interrupt() override { throw NotImplementedException("interrupt"); }
#else
    void interrupt() override {
        ++requests;
        stop.store(true);
    }
#endif
    void clearInterrupt() override { stop.store(false); }
    int getVersion() override { return SPIN_VERSION; }
    // "expect" (slow variant): how many requests a wait takes in before it
    // returns.
    void set(const char *key, int value) override {
        if (std::strcmp(key, "expect") != 0) throw ParameterNotFoundException(key);
        expected = value;
    }
    // "live": instances made and not destroyed; "requests": interrupt()
    // calls taken; "checks": waits that ended through their check.
    void get(const char *key, Parameter &value) override {
        if (std::strcmp(key, "live") == 0) value.set(live_instances.load());
        else if (std::strcmp(key, "requests") == 0) value.set(requests.load());
        else if (std::strcmp(key, "checks") == 0) value.set(checks_passed.load());
        else throw ParameterNotFoundException(key);
    }

private:
    // Each interrupt ends one wait: the request is taken when it is seen.
    void wait() {
        [[maybe_unused]] const int before = requests.load();
        while (!stop.exchange(false)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
#if defined(SPIN_SLOW)
        // Like a solver deep in work between two checks: the request is
        // taken at once, the call returns some 200 ms later, and not before
        // 'expect' requests in all have come.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (std::chrono::steady_clock::now() < until || requests.load() - before < expected)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stop.store(false);
#endif
        ++checks_passed;
    }

    int expected = 1;

    std::atomic<bool> stop{false};
    uint32_t max_var = 0;
};
}  // namespace

BRANTLE_PLUGIN_EXPORT const char *name_isat_solver() { return SPIN_NAME; }
BRANTLE_PLUGIN_EXPORT iSAT *create_isat_solver() { return new Spin; }
BRANTLE_PLUGIN_EXPORT void destroy_isat_solver(iSAT *solver) { delete static_cast<Spin *>(solver); }
