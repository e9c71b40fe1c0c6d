// Entry points of the recorder builds.  RECORDER_CONFIG picks the
// configuration entry point: 0 none, 1 one that lists nothing, 2 three
// descriptors, one of each kind.
#include <cstdint>
#include <vector>

#include "recorder.hpp"

BRANTLE_PLUGIN_EXPORT const char *name_isat_solver() { return RECORDER_NAME; }
BRANTLE_PLUGIN_EXPORT iSAT *create_isat_solver() { return new recorder::Recorder; }
BRANTLE_PLUGIN_EXPORT void destroy_isat_solver(iSAT *solver) {
    delete static_cast<recorder::Recorder *>(solver);
}

#if RECORDER_CONFIG >= 1
BRANTLE_PLUGIN_EXPORT void configurable_isat_solver(std::vector<BrantleConfigParameter> &params) {
#if RECORDER_CONFIG >= 2
    params.emplace_back("rinc", int64_t(2), int64_t(2147483647), int64_t(2));
    params.emplace_back("gc-frac", 0.001, 3.4e+38, 0.2);
    params.emplace_back("rnd-init", false);
#else
    (void)params;
#endif
}
#endif
