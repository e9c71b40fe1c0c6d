// The plug-in's entry points.
#include <vector>

#include "cadical_solver.hpp"

BRANTLE_PLUGIN_EXPORT const char *name_isat_solver() { return "Cadical"; }

// The caller owns the solver and gives it back through destroy_isat_solver.
BRANTLE_PLUGIN_EXPORT iSAT *create_isat_solver() { return new brantle_cadical::CadicalSolver; }

BRANTLE_PLUGIN_EXPORT void destroy_isat_solver(iSAT *solver) {
    // The cast is unchecked, so the pointer must really be a CadicalSolver, as create_isat_solver
    // makes.
    delete static_cast<brantle_cadical::CadicalSolver *>(solver);
}

BRANTLE_PLUGIN_EXPORT void claim_isat_variables(iSAT *solver, uint32_t variable) {
    // Claims room before the variables are handed over; a variable not above the largest one known
    // claims nothing.
    static_cast<brantle_cadical::CadicalSolver *>(solver)->claimAhead(variable);
}

BRANTLE_PLUGIN_EXPORT void settle_isat_variables(iSAT *solver) {
    static_cast<brantle_cadical::CadicalSolver *>(solver)->settleAhead();
}

// The tunable options with CaDiCaL's own ranges and defaults.
BRANTLE_PLUGIN_EXPORT void configurable_isat_solver(std::vector<BrantleConfigParameter> &params) {
    // Integer entries give lower bound, upper bound and default, so restartint below runs from 1
    // to 2000000000 and defaults to 2. The on/off options give only their default.
    params.emplace_back("seed", int64_t(0), int64_t(2000000000), int64_t(0));
    params.emplace_back("chrono", int64_t(0), int64_t(2), int64_t(1));
    params.emplace_back("restartint", int64_t(1), int64_t(2000000000), int64_t(2));
    params.emplace_back("reduceint", int64_t(10), int64_t(1000000), int64_t(300));
    params.emplace_back("elim", true);
    params.emplace_back("phase", true);
    params.emplace_back("stabilize", true);
    params.emplace_back("walk", true);
    params.emplace_back("lucky", true);
}
