// Claims an older interface version.  The version-gated operations are
// implemented, so a refusal can only come from the gate.
#include <vector>

#include "isat.hpp"

#define STRINGIFY(x) #x
#define NAME_OF(v) "Version" STRINGIFY(v)

namespace {
class Versioned final : public iSAT {
public:
    iSAT *clone() override { return new Versioned; }
    void getTrail(int, std::vector<int> &trail) override { trail.push_back(1); }
    bool unsatState() override { return false; }
    int getVersion() override { return PLUGIN_VERSION; }
};
}  // namespace

BRANTLE_PLUGIN_EXPORT const char *name_isat_solver() { return NAME_OF(PLUGIN_VERSION); }
BRANTLE_PLUGIN_EXPORT iSAT *create_isat_solver() { return new Versioned; }
BRANTLE_PLUGIN_EXPORT void destroy_isat_solver(iSAT *solver) {
    delete static_cast<Versioned *>(solver);
}
