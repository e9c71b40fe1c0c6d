#include "glucose_core.hpp"

#include <cstdlib>

namespace brantle_glucose41 {

using Glucose::CRef;
using Glucose::Lit;
using Glucose::lbool;
using Glucose::vec;

int dimacsOf(Lit literal) {
    int var = Glucose::var(literal) + 1;
    return Glucose::sign(literal) ? -var : var;
}

Lit literalOf(int literal) { return Glucose::mkLit(std::abs(literal) - 1, literal < 0); }

// Glucose's arrays by variable and by literal, all vecs filled one slot at
// a time; its copy remakes some at their capacity (memCopyTo) and fits the
// others to their size (copyTo, growTo).  Bytes per slot as counted in its
// sources and measured up to 10^7 variables, with a little spare.
const ArrayGroup GlucoseCore::ARRAYS[4] = {
    // assignments, reasons and levels, activities, seen marks, LBD stamps,
    // phases, decision flags, the trail
    {30, 1, 0, CapacityRule::ThreeHalves, CopyRule::SameCapacity, false},
    // the order heap and its index, the forced flags
    {10, 1, 0, CapacityRule::ThreeHalves, CopyRule::Fitted, false},
    // the three watch lists' heads
    {50, 2, 0, CapacityRule::ThreeHalves, CopyRule::Fitted, false},
    // and their dirty flags
    {3, 2, 0, CapacityRule::ThreeHalves, CopyRule::SameCapacity, false},
};

GlucoseCore::GlucoseCore(const GlucoseCore &other) : Glucose::Solver(other) {
    ok = other.ok;
    other.model.copyTo(model);
    other.conflict.copyTo(conflict);
    solves = other.solves;
    starts = other.starts;
    decisions = other.decisions;
    propagations = other.propagations;
    conflicts = other.conflicts;
    conflictsRestarts = other.conflictsRestarts;
    room.copied(other.room, static_cast<uint64_t>(nVars()));
}

void GlucoseCore::reserve(int var) {
    if (nVars() >= var) return;
    room.claim(static_cast<uint64_t>(nVars()), static_cast<uint64_t>(var));
    while (nVars() < var) newVar();
    room.settle(static_cast<uint64_t>(nVars()));
}

// The claim is held until the copy has made its arrays, then given back:
// the copy's own room counts from the arrays it holds.
GlucoseCore *GlucoseCore::copy() const {
    VariableRoom ahead(ARRAYS);
    ahead.claimCopy(room, static_cast<uint64_t>(nVars()), static_cast<uint64_t>(nVars()));
    return new GlucoseCore(*this);
}

bool GlucoseCore::propagateUnder(const std::vector<int> &assumed, std::vector<int> &out) {
    out.clear();
    cancelUntil(0);
    if (!ok) return false;
    if (propagate() != Glucose::CRef_Undef) {
        ok = false;  // a conflict among the root units: the formula is unsatisfiable
        return false;
    }
    bool consistent = true;
    for (int literal : assumed) {
        Lit p = literalOf(literal);
        if (value(p) == l_True) continue;
        if (value(p) == l_False) {
            consistent = false;
            break;
        }
        newDecisionLevel();
        uncheckedEnqueue(p);
        if (propagate() != Glucose::CRef_Undef) {
            consistent = false;
            break;
        }
    }
    if (consistent)
        for (int i = 0; i < trail.size(); ++i) out.push_back(dimacsOf(trail[i]));
    cancelUntil(0);
    return consistent;
}

void GlucoseCore::trailUpTo(int level, std::vector<int> &out) const {
    int end = level >= 0 && level < decisionLevel() ? trail_lim[level] : trail.size();
    for (int i = 0; i < end; ++i) out.push_back(dimacsOf(trail[i]));
}

void GlucoseCore::learntClauses(std::vector<std::vector<int>> &out) const {
    const vec<CRef> *lists[] = {&learnts, &permanentLearnts};
    for (const vec<CRef> *list : lists)
        for (int i = 0; i < list->size(); ++i) {
            const Glucose::Clause &c = ca[(*list)[i]];
            std::vector<int> clause;
            clause.reserve(static_cast<size_t>(c.size()));
            for (int k = 0; k < c.size(); ++k) clause.push_back(dimacsOf(c[k]));
            out.push_back(std::move(clause));
        }
}

void GlucoseCore::activities(std::vector<double> &out) const {
    out.reserve(static_cast<size_t>(nVars()));
    for (int v = 0; v < nVars(); ++v) out.push_back(activity[v]);
}

lbool GlucoseCore::solveUnder(const std::vector<int> &assumed, bool limited, bool strict) {
    assumptions.clear();
    for (int literal : assumed) assumptions.push(literalOf(literal));
    int64_t conflict_limit = conflict_budget, propagation_limit = propagation_budget;
    if (!limited) budgetOff();
    strict_budget = strict;
    asynch_interrupt = false;
    lbool result = solve_();
    strict_budget = false;
    asynch_interrupt = false;
    conflict_budget = conflict_limit;
    propagation_budget = propagation_limit;
    return result;
}

// Glucose asks this at every conflict; answering true ends the search, and
// the raised flag makes the solve loop stop instead of restarting.
bool GlucoseCore::parallelJobIsFinished() {
    if (stop_requested.load(std::memory_order_relaxed)) {
        asynch_interrupt = true;
        return true;
    }
    return strict_budget && !withinBudget();
}

}  // namespace brantle_glucose41
