// Breaks the contract: throws exceptions that are no BrantleException.
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "isat.hpp"

namespace {
// Each throwing override fails before it changes anything, and a runtime_error names its
// operation, so a test can tell which call got through.
class Thrower final : public iSAT {
public:
    int newVar() override { throw std::runtime_error("newVar broke"); }
    bool addClause(const std::vector<int> &) override { throw std::runtime_error("addClause broke"); }
    // Returns normally, so a caller can still query an instance whose other calls fail.
    uint32_t getMaxVar() override { return 0; }
    E_STATE solve(const std::vector<int> &) override { throw std::runtime_error("solve broke"); }
    // Not even a std::exception.
    bool propagate(const std::vector<int> &, std::vector<int> &) override { throw 42; }
    // Covers int values only; double, bool and char * calls made through iSAT reach the base class
    // instead.
    void set(const char *, int) override { throw std::runtime_error("set broke"); }
    void get(const char *, Parameter &) override { throw std::runtime_error("get broke"); }
};
}  // namespace

BRANTLE_PLUGIN_EXPORT const char *name_isat_solver() { return "Thrower"; }
BRANTLE_PLUGIN_EXPORT iSAT *create_isat_solver() { return new Thrower; }
// The cast is unchecked, so the pointer must come from create_isat_solver above.
BRANTLE_PLUGIN_EXPORT void destroy_isat_solver(iSAT *solver) {
    delete static_cast<Thrower *>(solver);
}
