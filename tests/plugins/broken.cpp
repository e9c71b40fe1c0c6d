// Plug-ins that break the entry-point contract in one way each, picked by
// BROKEN_KIND: 1 no name_isat_solver, 2 a NULL name, 3 no
// destroy_isat_solver, 4 a create_isat_solver that gives no instance.
#include "isat.hpp"

namespace {
class Broken final : public iSAT {};
}  // namespace

#if BROKEN_KIND != 1
BRANTLE_PLUGIN_EXPORT const char *name_isat_solver() {
    return BROKEN_KIND == 2 ? nullptr : "Broken" BROKEN_NAME;
}
#endif

BRANTLE_PLUGIN_EXPORT iSAT *create_isat_solver() {
    return BROKEN_KIND == 4 ? nullptr : new Broken;
}

#if BROKEN_KIND != 3
BRANTLE_PLUGIN_EXPORT void destroy_isat_solver(iSAT *solver) {
    delete static_cast<Broken *>(solver);
}
#endif
