// The iSAT adapter around Glucose 4.1.
#ifndef BRANTLE_GLUCOSE_SOLVER_HPP
#define BRANTLE_GLUCOSE_SOLVER_HPP

#include <cstdint>
#include <memory>
#include <vector>

#include "glucose_core.hpp"
#include "isat.hpp"

namespace brantle_glucose41 {

class GlucoseSolver final : public iSAT {
public:
    GlucoseSolver();
    GlucoseSolver(const GlucoseSolver &) = delete;
    GlucoseSolver &operator=(const GlucoseSolver &) = delete;

    int newVar() override;
    bool addClause(const std::vector<int> &literals) override;
    uint32_t getMaxVar() override { return static_cast<uint32_t>(core_->nVars()); }
    uint32_t getNumClauses() override { return num_clauses; }
    void setConflictsBudget(int64_t budget) override;
    void setPropagationBudget(int64_t budget) override;
    E_STATE solve(const std::vector<int> &assumptions) override;
    bool propagate(const std::vector<int> &assumptions, std::vector<int> &propagated) override;
    void core(std::vector<int> &conflict) override;
    void getModel(std::vector<int> &model) override;
    E_STATE solveLimit(const std::vector<int> &assumptions) override;
    // Glucose solves incrementally as it is; its special incremental mode
    // exists only in a build this release cannot compile.
    void setIncremental() override {}
    E_STATE getPolarity(int var) override;
    void unsetVarPolarity(int var) override;
    void setVarPolarity(int var, bool polarity) override;
    void interrupt() override { core_->requestStop(); }
    void clearInterrupt() override { core_->clearStop(); }
    E_STATE getValue(int var) override;
    void setDecisionVariable(int var, bool decide) override;
    bool isFullModel() override;
    int64_t getNumConflicts() override { return static_cast<int64_t>(core_->conflicts); }
    void getLearntClauses(std::vector<std::vector<int>> &clauses) override;
    void getTrail(int level, std::vector<int> &trail) override;
    void getUnits(std::vector<int> &units) override;
    E_STATE solveHardLimited(const std::vector<int> &assumptions) override;
    void getActivities(std::vector<double> &activities) override;
    iSAT *clone() override;
    bool unsatState() override { return core_->inconsistent(); }
    void set(const char *key, int value) override;
    void set(const char *key, double value) override;
    void set(const char *key, bool value) override;
    void get(const char *key, Parameter &value) override;

    // Room for growing to 'var' for clauses about to come, claimed before
    // the first of them; and what of it they left unused, given back.
    void claimAhead(uint32_t var) { core_->claimAhead(var); }
    void settleAhead() { core_->settleAhead(); }

private:
    explicit GlucoseSolver(const GlucoseSolver *origin);

    E_STATE run(const std::vector<int> &assumptions, bool limited, bool strict);
    void setNumber(const char *key, double value);
    Glucose::Var toVar(int var);

    std::unique_ptr<GlucoseCore> core_;
    uint32_t num_clauses = 0;
    // What the last solve-like call left: a model (a satisfiable answer, or
    // the decision-complete unknown one) or a core (an unsatisfiable
    // answer).  Adding a clause ends both, as it does in the CaDiCaL adapter.
    bool has_model = false;
    bool has_core = false;
    std::vector<int> assumed;  // of the last solve, for 'core'
};

}  // namespace brantle_glucose41

#endif
