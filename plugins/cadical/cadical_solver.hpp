// The iSAT adapter around CaDiCaL.
//
// CaDiCaL aborts the whole process on API misuse (asking 'val' outside a
// satisfiable state, 'failed' outside an unsatisfiable one, setting most
// options after the first clause, a 0 inside a clause).  Every operation
// here checks the state first and throws IllegalSolverState instead, so a
// misuse reaches the host as an ordinary error.
#ifndef BRANTLE_CADICAL_SOLVER_HPP
#define BRANTLE_CADICAL_SOLVER_HPP

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <cadical.hpp>

#include "isat.hpp"
#include "variable_room.hpp"

namespace brantle_cadical {

// Stops a running solve at CaDiCaL's next check.  The flag is set from a
// timer thread while the solving thread polls it, hence the atomic.  It
// stays raised until cleared, so an interrupt that arrives between two
// calls still stops the next one.
class InterruptFlag : public CaDiCaL::Terminator {
public:
    bool terminate() override { return raised.load(std::memory_order_relaxed); }
    void raise() { raised.store(true, std::memory_order_relaxed); }
    void clear() { raised.store(false, std::memory_order_relaxed); }

private:
    std::atomic<bool> raised{false};
};

// CaDiCaL 1.5.3 publishes no statistics through its API.  It exports one
// learnt clause per conflict, so counting the exports counts the conflicts,
// plus the few units that inprocessing derives without one.  Asking for no
// literals keeps the export cheap.
class ConflictCounter : public CaDiCaL::Learner {
public:
    bool learning(int) override {
        ++count;
        return false;
    }
    void learn(int) override {}

    int64_t count = 0;
};

class CadicalSolver final : public iSAT {
public:
    CadicalSolver();
    ~CadicalSolver();
    CadicalSolver(const CadicalSolver &) = delete;
    CadicalSolver &operator=(const CadicalSolver &) = delete;

    int newVar() override;
    bool addClause(const std::vector<int> &literals) override;
    uint32_t getMaxVar() override { return max_var; }
    uint32_t getNumClauses() override { return num_clauses; }
    void setConflictsBudget(int64_t budget) override;
    E_STATE solve(const std::vector<int> &assumptions) override;
    void core(std::vector<int> &conflict) override;
    void getModel(std::vector<int> &model) override;
    E_STATE solveLimit(const std::vector<int> &assumptions) override;
    void setIncremental() override {}
    E_STATE getPolarity(int var) override;
    void unsetVarPolarity(int var) override;
    void setVarPolarity(int var, bool polarity) override;
    void traceProof(const char *path) override;
    void interrupt() override { flag.raise(); }
    void clearInterrupt() override { flag.clear(); }
    E_STATE getValue(int var) override;
    void setDecisionVariable(int var, bool decide) override;
    bool isFullModel() override { return last == Answer::SAT; }
    int64_t getNumConflicts() override { return counter.count; }
    E_STATE solveHardLimited(const std::vector<int> &assumptions) override;
    iSAT *clone() override;
    bool unsatState() override { return inconsistent; }
    void set(const char *key, int value) override;
    void set(const char *key, double value) override;
    void set(const char *key, bool value) override;
    void get(const char *key, Parameter &value) override;

    // Room for growing to 'var' for clauses about to come, claimed before
    // the first of them; and what of it they left unused, given back.
    void claimAhead(uint32_t var);
    void settleAhead() { room.trim(static_cast<uint64_t>(solver->vars()), max_var); }

private:
    explicit CadicalSolver(const CadicalSolver *origin);

    // What the last solve-like call answered; it alone decides whether a
    // model or a core may be asked for, in both adapters alike.  Adding a
    // clause ends it, as it ends CaDiCaL's own satisfied or unsatisfied
    // state.
    enum class Answer { NONE, SAT, UNSAT, UNKNOWN };

    void attach();
    uint32_t raiseMaxVar(const std::vector<int> &literals);
    bool growGranted(uint32_t top, const std::vector<int> *literals);
    static bool firstNewIsTop(const std::vector<int> &literals, int known);
    void claimVariable(uint32_t var);
    void settleVariables();
    bool fixedFalse(int literal);
    E_STATE run(const std::vector<int> &assumptions, bool limited);
    void setOption(const char *key, int value);

    // The solver holds pointers to these two, so they must outlive it.
    InterruptFlag flag;
    ConflictCounter counter;
    std::unique_ptr<CaDiCaL::Solver> solver;
    static const ArrayGroup ARRAYS[3];
    VariableRoom room{ARRAYS};

    uint32_t max_var = 0;
    uint32_t num_clauses = 0;
    int64_t conflict_deadline = -1;  // in counted conflicts; -1 is none
    bool inconsistent = false;
    Answer last = Answer::NONE;
    std::vector<int> assumed;         // of the last solve, for 'core'
    std::vector<signed char> phases;  // by variable: 1, -1, or 0 when unset
    std::vector<int> unplaced;        // phased before CaDiCaL knew the variable
    std::vector<bool> non_decision;   // hints only: CaDiCaL decides on all
};

}  // namespace brantle_cadical

#endif
