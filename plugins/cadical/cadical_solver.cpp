#include "cadical_solver.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace brantle_cadical {

namespace {

// CaDiCaL answers 'solve' with these codes.
const int SATISFIABLE = 10;
const int UNSATISFIABLE = 20;

// A literal CaDiCaL accepts: 0 would end the clause early, and INT_MIN has
// no negation.
bool usable(int literal) { return literal != 0 && literal != INT_MIN; }

}  // namespace

// CaDiCaL's tables by variable, its own and its external map's, are sized
// one past the largest variable and then doubled; the maps between its
// two numberings are vectors filled one variable at a time; its trail and
// decision levels are vectors its next search fills, up to a slot a
// variable (the half each doubling holds while it copies counted in).
// Bytes per slot as measured up to 10^7 variables, with a little spare for
// this adapter's own arrays (phases, decision flags).
const ArrayGroup CadicalSolver::ARRAYS[3] = {
    {148, 1, 1, CapacityRule::Doubling, CopyRule::Regrown, false},
    {16, 1, 1, CapacityRule::PowerOfTwo, CopyRule::Regrown, false},
    {30, 1, 1, CapacityRule::PowerOfTwo, CopyRule::Regrown, true},
};

CadicalSolver::CadicalSolver() : solver(new CaDiCaL::Solver) { attach(); }

// The copy takes clauses, options and variable flags from CaDiCaL itself;
// what the adapter keeps on the side is copied here.  Assumptions are not
// carried over, so the copy has no core until it solves.
CadicalSolver::CadicalSolver(const CadicalSolver *origin) : solver(new CaDiCaL::Solver) {
    // The copy's arrays are claimed before CaDiCaL makes them; the
    // variables only 'newVar' made stay claimed until the copy next grows.
    room.claimCopy(origin->room, static_cast<uint64_t>(origin->solver->vars()), origin->max_var);
    origin->solver->copy(*solver);
    room.copied(origin->room, static_cast<uint64_t>(solver->vars()));
    attach();
    counter.count = origin->counter.count;
    max_var = origin->max_var;
    num_clauses = origin->num_clauses;
    conflict_deadline = origin->conflict_deadline;
    inconsistent = origin->inconsistent;
    // CaDiCaL's copy starts unsolved, so the copy has no answer of its own.
    phases = origin->phases;
    non_decision = origin->non_decision;
    for (size_t var = 1; var < phases.size(); ++var) {
        if (!phases[var]) continue;
        if (static_cast<int>(var) <= solver->vars())
            solver->phase(phases[var] * static_cast<int>(var));
        else
            unplaced.push_back(static_cast<int>(var));
    }
}

// A solve abandoned where it stood (the binding's last resort when SIGINT
// comes twice) leaves CaDiCaL in its solving state, where disconnecting
// aborts the process; deleting the solver is still allowed and never calls
// the two back.
CadicalSolver::~CadicalSolver() {
    if (solver->state() & CaDiCaL::VALID) {
        solver->disconnect_terminator();
        solver->disconnect_learner();
    }
}

// A library must not write on the host's standard output: CaDiCaL prints a
// few messages even at its lowest verbosity unless told to be quiet.
void CadicalSolver::attach() {
    solver->set("quiet", 1);
    solver->connect_terminator(&flag);
    solver->connect_learner(&counter);
}

// CaDiCaL sizes its arrays by the largest variable it is given, so room
// for them is claimed, for all the literals at once, before any literal
// reaches it: a refused growth leaves everything as it was.  Answers the
// largest variable of the literals.
uint32_t CadicalSolver::raiseMaxVar(const std::vector<int> &literals) {
    uint32_t top = 0;
    for (int literal : literals) top = std::max(top, static_cast<uint32_t>(std::abs(literal)));
    if (top > max_var) {
        claimVariable(top);
        max_var = top;
    }
    return top;
}

// CaDiCaL grows its tables literal by literal, the first time to the size
// of the first literal it meets and by doubling after that, each time
// making new arrays beside the old ones.  The room judged one growth, from
// what CaDiCaL holds to every variable granted: those only 'newVar' made
// and the rest of a batch included.  So whenever CaDiCaL must grow, on any
// road, it is handed all of them at once.  Grown for the first variables
// alone, its next growth would double the tables past the claim and run
// out of memory inside CaDiCaL, where the growth should have been refused.
// The reserve is spared when CaDiCaL's own growth is that one step: the
// largest granted variable comes first of the new ones in 'literals' (none
// for a solve, whose assumptions reach it after this).  Answers whether
// CaDiCaL grew.
bool CadicalSolver::growGranted(uint32_t top, const std::vector<int> *literals) {
    int known = solver->vars();
    if (static_cast<int>(top) <= known) return false;
    uint32_t granted = static_cast<uint32_t>(room.granted());
    if (granted > top || !literals || !firstNewIsTop(*literals, known))
        solver->reserve(static_cast<int>(granted));
    max_var = std::max(max_var, granted);
    return true;
}

bool CadicalSolver::firstNewIsTop(const std::vector<int> &literals, int known) {
    int top = 0, first = 0;
    for (int literal : literals) {
        int var = std::abs(literal);
        if (var > known && !first) first = var;
        top = std::max(top, var);
    }
    return first == top;
}

// Room is counted from what CaDiCaL holds: variables made by 'newVar'
// reach it only when it next grows and take nothing until then.  The
// adapter's own arrays by variable (phases, decision flags) fit in the
// same room, as the binding hands them known variables only.
void CadicalSolver::claimVariable(uint32_t var) {
    room.claim(static_cast<uint64_t>(solver->vars()), var);
}

// Called once CaDiCaL has made the arrays of what it was handed.
void CadicalSolver::settleVariables() { room.settle(static_cast<uint64_t>(solver->vars())); }

void CadicalSolver::claimAhead(uint32_t var) {
    if (var > max_var) claimVariable(var);
}

int CadicalSolver::newVar() {
    claimVariable(max_var + 1);
    return static_cast<int>(++max_var);
}

// A literal the formula already makes false at the root.
bool CadicalSolver::fixedFalse(int literal) {
    return std::abs(literal) <= solver->vars() && solver->fixed(literal) < 0;
}

// False, as in MiniSat, once the solver knows the formula is unsatisfiable
// without assumptions: an empty clause, an unsatisfiable answer that no
// assumption caused, or a clause whose every literal is false at the root.
bool CadicalSolver::addClause(const std::vector<int> &literals) {
    for (int literal : literals)
        if (!usable(literal)) throw IllegalSolverState();
    bool falsified = true;
    for (int literal : literals)
        if (!fixedFalse(literal)) {
            falsified = false;
            break;
        }
    uint32_t top = raiseMaxVar(literals);
    last = Answer::NONE;
    bool grew = growGranted(top, &literals);
    for (int literal : literals) solver->add(literal);
    solver->add(0);
    if (grew) settleVariables();
    ++num_clauses;
    if (falsified) inconsistent = true;
    return !inconsistent;
}

void CadicalSolver::setConflictsBudget(int64_t budget) {
    conflict_deadline = budget < 0 ? -1 : counter.count + budget;
}

E_STATE CadicalSolver::run(const std::vector<int> &assumptions, bool limited) {
    for (int literal : assumptions)
        if (!usable(literal)) throw IllegalSolverState();
    raiseMaxVar(assumptions);
    // Variables that only 'newVar' made are unknown to CaDiCaL; handing
    // them over gives every variable a value in the model.
    if (growGranted(max_var, nullptr)) settleVariables();
    for (int var : unplaced)
        if (phases[var]) solver->phase(phases[var] * var);
    unplaced.clear();
    for (int literal : assumptions) solver->assume(literal);
    assumed = assumptions;
    if (limited && conflict_deadline >= 0) {
        int64_t left = conflict_deadline - counter.count;
        if (left < 0) left = 0;
        if (left > INT_MAX) left = INT_MAX;
        solver->limit("conflicts", static_cast<int>(left));
    }
    last = Answer::NONE;
    int result = solver->solve();
    room.searched(static_cast<uint64_t>(solver->vars()));
    if (result == SATISFIABLE) {
        last = Answer::SAT;
        return SAT;
    }
    if (result != UNSATISFIABLE) {
        last = Answer::UNKNOWN;
        return UNKNOWN;
    }
    last = Answer::UNSAT;
    bool blamed = false;
    for (int literal : assumed)
        if (solver->failed(literal)) blamed = true;
    if (!blamed) inconsistent = true;
    return UNSAT;
}

E_STATE CadicalSolver::solve(const std::vector<int> &assumptions) { return run(assumptions, false); }

E_STATE CadicalSolver::solveLimit(const std::vector<int> &assumptions) {
    return run(assumptions, true);
}

// CaDiCaL checks the conflict limit at every conflict, so the limited call
// already keeps its budget strictly.
E_STATE CadicalSolver::solveHardLimited(const std::vector<int> &assumptions) {
    return run(assumptions, true);
}

void CadicalSolver::core(std::vector<int> &conflict) {
    if (last != Answer::UNSAT || solver->state() != CaDiCaL::UNSATISFIED)
        throw IllegalSolverState();
    for (int literal : assumed)
        if (solver->failed(literal)) conflict.push_back(literal);
}

void CadicalSolver::getModel(std::vector<int> &model) {
    if (last != Answer::SAT || solver->state() != CaDiCaL::SATISFIED) throw IllegalSolverState();
    int known = solver->vars();
    model.reserve(static_cast<size_t>(known));
    for (int var = 1; var <= known; ++var) model.push_back(solver->val(var) > 0 ? var : -var);
}

// The value in the model of the last call, and none when it left no model:
// an older model may no longer hold.
E_STATE CadicalSolver::getValue(int var) {
    if (last != Answer::SAT || solver->state() != CaDiCaL::SATISFIED) return UNKNOWN;
    if (var <= 0 || var > solver->vars()) return UNKNOWN;
    int value = solver->val(var);
    if (value > 0) return SAT;
    if (value < 0) return UNSAT;
    return UNKNOWN;
}

E_STATE CadicalSolver::getPolarity(int var) {
    if (var <= 0 || static_cast<size_t>(var) >= phases.size() || phases[var] == 0) return UNKNOWN;
    return phases[var] > 0 ? SAT : UNSAT;
}

void CadicalSolver::setVarPolarity(int var, bool polarity) {
    if (var <= 0) throw IllegalSolverState();
    if (static_cast<size_t>(var) >= phases.size()) phases.resize(static_cast<size_t>(var) + 1, 0);
    phases[var] = polarity ? 1 : -1;
    // CaDiCaL drops the phase of a variable it does not know yet, and
    // making it known now would end the configuration state early.
    if (var <= solver->vars())
        solver->phase(polarity ? var : -var);
    else
        unplaced.push_back(var);
}

void CadicalSolver::unsetVarPolarity(int var) {
    if (var <= 0) throw IllegalSolverState();
    if (static_cast<size_t>(var) < phases.size()) phases[var] = 0;
    if (var <= solver->vars()) solver->unphase(var);
}

void CadicalSolver::setDecisionVariable(int var, bool decide) {
    if (var <= 0) throw IllegalSolverState();
    if (static_cast<size_t>(var) >= non_decision.size())
        non_decision.resize(static_cast<size_t>(var) + 1, false);
    non_decision[var] = !decide;
}

// A proof must start before the first clause, or it would miss part of it.
void CadicalSolver::traceProof(const char *path) {
    if (solver->state() != CaDiCaL::CONFIGURING) throw IllegalSolverState();
    if (!solver->trace_proof(path)) throw FileException(path);
}

iSAT *CadicalSolver::clone() { return new CadicalSolver(this); }

}  // namespace brantle_cadical
