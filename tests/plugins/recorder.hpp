// A scripted solver: it records every call and answers what the test set up.
#ifndef BRANTLE_TEST_RECORDER_HPP
#define BRANTLE_TEST_RECORDER_HPP

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "isat.hpp"

namespace recorder {

// Instances made (created or cloned) and not yet destroyed, in this process.
extern int live_instances;

// One value given to 'set', kept under its key with the overload that took it.
struct Stored {
    // Tells which of the fields below holds the value. An int 0 and a bool false leave the same
    // contents in the others, so only this tells them apart.
    std::string kind;  // "int", "double", "bool" or "char*"
    int integer = 0;
    double real = 0;
    bool flag = false;
    // A std::string owns its characters, so the entry does not depend on the caller's buffer.
    std::string text;
};

// No constructor or destructor here touches live_instances. create_isat_solver adds one and
// destroy_isat_solver takes one off whichever instance it deletes, so clone has to count its copy
// itself or the balance is lost.
class Recorder final : public iSAT {
public:
    int newVar() override;
    bool addClause(const std::vector<int> &literals) override;
    uint32_t getMaxVar() override;
    uint32_t getNumClauses() override;
    void setConflictsBudget(int64_t budget) override;
    void setPropagationBudget(int64_t budget) override;
    E_STATE solve(const std::vector<int> &assumptions) override;
    bool propagate(const std::vector<int> &assumptions, std::vector<int> &propagated) override;
    void core(std::vector<int> &conflict) override;
    void getModel(std::vector<int> &model) override;
    E_STATE solveLimit(const std::vector<int> &assumptions) override;
    void setIncremental() override;
    E_STATE getPolarity(int var) override;
    void unsetVarPolarity(int var) override;
    void setVarPolarity(int var, bool polarity) override;
    void traceProof(const char *path) override;
    void interrupt() override;
    void clearInterrupt() override;
    E_STATE getValue(int var) override;
    void setDecisionVariable(int var, bool decide) override;
    bool isFullModel() override;
    int64_t getNumConflicts() override;
    void getLearntClauses(std::vector<std::vector<int>> &clauses) override;
    void getTrail(int level, std::vector<int> &trail) override;
    void getUnits(std::vector<int> &units) override;
    E_STATE solveHardLimited(const std::vector<int> &assumptions) override;
    void setStaticHeuristic(std::vector<int> *heuristic) override;
    void enableStaticHeuristic(bool value) override;
    void getActivities(std::vector<double> &activities) override;
    iSAT *clone() override;
    bool unsatState() override;
    // Overload choice follows the static type of the argument: an int64_t converts equally well to
    // int, double and bool, so such a call is ambiguous and needs a cast.
    void set(const char *key, int value) override;
    void set(const char *key, double value) override;
    void set(const char *key, bool value) override;
    // Takes only a non-const pointer. A const char * does not match and would silently convert to
    // bool, picking that overload.
    void set(const char *key, char *value) override;
    void get(const char *key, Parameter &value) override;

private:
    void log(const std::string &call);
    void log(const std::string &call, const std::vector<int> &literals);
    void store(const char *key, const Stored &value);
    E_STATE answer();

    // Belongs to one instance and keeps repeated calls as separate entries, in the order they were
    // appended.
    std::vector<std::string> calls;
    // Holds one entry per key, so rinc set as an int and again as a bool cannot keep both.
    std::map<std::string, Stored> stored;
    uint32_t max_var = 0;
    uint32_t num_clauses = 0;
};

}  // namespace recorder

#endif
