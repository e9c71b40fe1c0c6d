#include "glucose_solver.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <new>

namespace brantle_glucose41 {

using Glucose::Lit;
using Glucose::vec;

namespace {

bool usable(int literal) { return literal != 0 && literal != INT_MIN; }

void refuseZero(const std::vector<int> &literals) {
    for (int literal : literals)
        if (!usable(literal)) throw IllegalSolverState();
}

// The largest variable of the literals, so that their room is claimed
// once for all of them and a refusal creates no variable at all.
int topVariable(const std::vector<int> &literals) {
    int top = 0;
    for (int literal : literals) top = std::max(top, std::abs(literal));
    return top;
}

// Glucose reports a failed allocation with an exception of its own; the
// binding knows the standard one, which it turns into the host's
// MemoryError instead of ending the process.
template <class F>
auto standardMemoryErrors(F &&call) -> decltype(call()) {
    try {
        return call();
    } catch (const Glucose::OutOfMemoryException &) {
        throw std::bad_alloc();
    }
}

}  // namespace

GlucoseSolver::GlucoseSolver() : core_(new GlucoseCore) {}

GlucoseSolver::GlucoseSolver(const GlucoseSolver *origin)
    : core_(origin->core_->copy()),
      num_clauses(origin->num_clauses),
      has_model(origin->has_model),
      has_core(origin->has_core),
      assumed(origin->assumed) {}

Glucose::Var GlucoseSolver::toVar(int var) {
    if (var <= 0 || var > core_->nVars()) throw IllegalSolverState();
    return var - 1;
}

int GlucoseSolver::newVar() {
    return standardMemoryErrors([&] {
        core_->reserve(core_->nVars() + 1);
        return core_->nVars();
    });
}

// Glucose wants every variable of a clause to exist before the clause.
bool GlucoseSolver::addClause(const std::vector<int> &literals) {
    refuseZero(literals);
    return standardMemoryErrors([&] {
        core_->reserve(topVariable(literals));
        has_model = has_core = false;
        vec<Lit> clause;
        for (int literal : literals) clause.push(literalOf(literal));
        ++num_clauses;
        return core_->addClause_(clause);
    });
}

void GlucoseSolver::setConflictsBudget(int64_t budget) { core_->limitConflicts(budget); }

void GlucoseSolver::setPropagationBudget(int64_t budget) { core_->limitPropagations(budget); }

// A model counts as found only when it assigns every variable.  With some
// variables kept out of the decisions, Glucose stops once the decision
// variables are assigned; that answer is UNKNOWN, and the model then holds
// the literals it did assign.
E_STATE GlucoseSolver::run(const std::vector<int> &assumptions, bool limited, bool strict) {
    refuseZero(assumptions);
    standardMemoryErrors([&] { core_->reserve(topVariable(assumptions)); });
    assumed = assumptions;
    has_model = has_core = false;
    Glucose::lbool result = standardMemoryErrors(
        [&] { return core_->solveUnder(assumptions, limited, strict); });
    has_model = result == l_True;
    has_core = result == l_False;
    if (result == l_False) return UNSAT;
    if (result != l_True) return UNKNOWN;
    return isFullModel() ? SAT : UNKNOWN;
}

E_STATE GlucoseSolver::solve(const std::vector<int> &assumptions) {
    return run(assumptions, false, false);
}

E_STATE GlucoseSolver::solveLimit(const std::vector<int> &assumptions) {
    return run(assumptions, true, false);
}

// Glucose checks its budget between restarts only; this call checks it at
// every conflict.
E_STATE GlucoseSolver::solveHardLimited(const std::vector<int> &assumptions) {
    return run(assumptions, true, true);
}

bool GlucoseSolver::propagate(const std::vector<int> &assumptions, std::vector<int> &propagated) {
    refuseZero(assumptions);
    return standardMemoryErrors([&] {
        core_->reserve(topVariable(assumptions));
        return core_->propagateUnder(assumptions, propagated);
    });
}

// Glucose's final conflict is a clause over the negated assumptions.
void GlucoseSolver::core(std::vector<int> &conflict) {
    if (!has_core) throw IllegalSolverState();
    const vec<Lit> &clause = core_->conflict;
    for (int i = 0; i < clause.size(); ++i) conflict.push_back(-dimacsOf(clause[i]));
}

void GlucoseSolver::getModel(std::vector<int> &model) {
    if (!has_model) throw IllegalSolverState();
    const vec<Glucose::lbool> &values = core_->model;
    for (int v = 0; v < values.size(); ++v) {
        if (values[v] == l_True) model.push_back(v + 1);
        else if (values[v] == l_False) model.push_back(-(v + 1));
    }
}

bool GlucoseSolver::isFullModel() {
    if (!has_model) return false;
    const vec<Glucose::lbool> &values = core_->model;
    for (int v = 0; v < values.size(); ++v)
        if (values[v] == l_Undef) return false;
    return true;
}

// The value in the model of the last call, and none when it left no model:
// an older model may no longer hold.
E_STATE GlucoseSolver::getValue(int var) {
    Glucose::Var v = toVar(var);
    Glucose::lbool value = l_Undef;
    if (has_model && v < core_->model.size()) value = core_->modelValue(v);
    if (value == l_True) return SAT;
    if (value == l_False) return UNSAT;
    return UNKNOWN;
}

// Glucose stores the sign of the literal it will decide: true is negative.
E_STATE GlucoseSolver::getPolarity(int var) {
    return core_->valuePhase(toVar(var)) ? UNSAT : SAT;
}

void GlucoseSolver::setVarPolarity(int var, bool polarity) {
    core_->setPolarity(toVar(var), !polarity);
}

// Back to the phase a new variable starts with.
void GlucoseSolver::unsetVarPolarity(int var) { core_->setPolarity(toVar(var), true); }

void GlucoseSolver::setDecisionVariable(int var, bool decide) {
    // Making it a decision variable again puts it back in the heap.
    standardMemoryErrors([&] { core_->setDecisionVar(toVar(var), decide); });
}

void GlucoseSolver::getLearntClauses(std::vector<std::vector<int>> &clauses) {
    core_->learntClauses(clauses);
}

void GlucoseSolver::getTrail(int level, std::vector<int> &trail) { core_->trailUpTo(level, trail); }

void GlucoseSolver::getUnits(std::vector<int> &units) { core_->trailUpTo(0, units); }

void GlucoseSolver::getActivities(std::vector<double> &activities) {
    core_->activities(activities);
}

iSAT *GlucoseSolver::clone() {
    return standardMemoryErrors([&] { return new GlucoseSolver(this); });
}

}  // namespace brantle_glucose41
