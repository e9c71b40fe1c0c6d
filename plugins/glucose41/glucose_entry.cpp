// The plug-in's entry points.
#include <vector>

#include "glucose_solver.hpp"

BRANTLE_PLUGIN_EXPORT const char *name_isat_solver() { return "Glucose41"; }

BRANTLE_PLUGIN_EXPORT iSAT *create_isat_solver() { return new brantle_glucose41::GlucoseSolver; }

// The cast names the concrete class, so the pointer must come from this plug-in's
// create_isat_solver or from a clone of such a solver.
BRANTLE_PLUGIN_EXPORT void destroy_isat_solver(iSAT *solver) {
    delete static_cast<brantle_glucose41::GlucoseSolver *>(solver);
}

// Claims room without raising getMaxVar; a number not above the current variable count does
// nothing. Call it before a batch of clauses and settle_isat_variables after it.
BRANTLE_PLUGIN_EXPORT void claim_isat_variables(iSAT *solver, uint32_t variable) {
    static_cast<brantle_glucose41::GlucoseSolver *>(solver)->claimAhead(variable);
}

BRANTLE_PLUGIN_EXPORT void settle_isat_variables(iSAT *solver) {
    static_cast<brantle_glucose41::GlucoseSolver *>(solver)->settleAhead();
}

// Glucose's defaults.  Its real-valued options are open-ended upwards; the
// upper bounds here are the largest float, which tuners can sample from.
BRANTLE_PLUGIN_EXPORT void configurable_isat_solver(std::vector<BrantleConfigParameter> &params) {
    params.emplace_back("seed", 0.0, 2147483646.0, 91648253.0);
    params.emplace_back("rinc", int64_t(2), int64_t(2147483647), int64_t(2));
    params.emplace_back("gc-frac", 0.001, 3.4e+38, 0.2);
    params.emplace_back("rnd-init", false);
    params.emplace_back("rnd-freq", 0.0, 1.0, 0.0);
    // Narrower than what 'set' accepts: var-decay may be set from 1e-300 to 1, but is offered here
    // from 0.5 to 0.99.
    params.emplace_back("var-decay", 0.5, 0.99, 0.8);
    params.emplace_back("cla-decay", 0.5, 0.9999, 0.999);
    params.emplace_back("phase-saving", int64_t(0), int64_t(2), int64_t(2));
    params.emplace_back("ccmin-mode", int64_t(0), int64_t(2), int64_t(2));
}
