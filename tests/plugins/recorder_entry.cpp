// Entry points of the recorder builds.  RECORDER_CONFIG picks the
// configuration entry point: 0 none, 1 one that lists nothing, 2 three
// descriptors, one of each kind, 3 those three and then rinc again as a
// bool, 4 one descriptor of an unknown type.
#include <cstdint>
#include <vector>

#include "recorder.hpp"

BRANTLE_PLUGIN_EXPORT const char *name_isat_solver() { return RECORDER_NAME; }
BRANTLE_PLUGIN_EXPORT iSAT *create_isat_solver() {
    ++recorder::live_instances;
    return new recorder::Recorder;
}
BRANTLE_PLUGIN_EXPORT void destroy_isat_solver(iSAT *solver) {
    --recorder::live_instances;
    delete static_cast<recorder::Recorder *>(solver);
}

#if RECORDER_CONFIG >= 1
BRANTLE_PLUGIN_EXPORT void configurable_isat_solver(std::vector<BrantleConfigParameter> &params) {
#if RECORDER_CONFIG == 4
    params.emplace_back("odd", int64_t(0), int64_t(1), int64_t(0));
    params.back().type = static_cast<BRANTLE_CONFIG_PARAMETER_TYPE>(7);
#elif RECORDER_CONFIG >= 2
    params.emplace_back("rinc", int64_t(2), int64_t(2147483647), int64_t(2));
    params.emplace_back("gc-frac", 0.001, 3.4e+38, 0.2);
    params.emplace_back("rnd-init", false);
#if RECORDER_CONFIG == 3
    params.emplace_back("rinc", true);
#endif
#else
    (void)params;
#endif
}
#endif
