// Overrides nothing: every operation keeps the contract's base body.
#include "isat.hpp"

namespace {
class Bare final : public iSAT {};
}  // namespace

#ifndef BARE_NAME
#define BARE_NAME "Bare"
#endif

BRANTLE_PLUGIN_EXPORT const char *name_isat_solver() { return BARE_NAME; }
BRANTLE_PLUGIN_EXPORT iSAT *create_isat_solver() { return new Bare; }
BRANTLE_PLUGIN_EXPORT void destroy_isat_solver(iSAT *solver) { delete static_cast<Bare *>(solver); }
