// Glucose's solver with the few extra operations the adapter needs.  They
// reach Glucose's protected state (trail, decision levels, learnt clauses),
// which is why they live in a subclass rather than in the adapter.
#ifndef BRANTLE_GLUCOSE_CORE_HPP
#define BRANTLE_GLUCOSE_CORE_HPP

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/Solver.h"
#include "variable_room.hpp"

namespace brantle_glucose41 {

class GlucoseCore final : public Glucose::Solver {
public:
    GlucoseCore() = default;
    // Glucose's copy leaves out what it does not need between parallel
    // workers (the unsatisfiable flag, the last model and conflict, the
    // search counters); this one keeps them.
    GlucoseCore(const GlucoseCore &other);
    GlucoseCore &operator=(const GlucoseCore &) = delete;

    // Creates variables up to 'var' (1-based), after making sure that
    // their arrays fit in memory (VariableRoomException otherwise, with
    // nothing created).
    void reserve(int var);

    // Claims the room of 'var' variables without creating them
    // (VariableRoomException otherwise); settleAhead gives back what of
    // it the variables created since do not use.
    void claimAhead(uint32_t var) {
        if (var > static_cast<uint32_t>(nVars())) room.claim(static_cast<uint64_t>(nVars()), var);
    }
    void settleAhead() { room.trim(static_cast<uint64_t>(nVars()), static_cast<uint64_t>(nVars())); }

    // A copy, made only once its arrays are known to fit.
    GlucoseCore *copy() const;

    // Unit propagation of the root units and then of each assumption at a
    // level of its own.  Fills 'trail' with every assigned literal in order
    // and answers true, or answers false with an empty 'trail' on a
    // conflict.  Leaves the solver at the root level.
    bool propagateUnder(const std::vector<int> &assumptions, std::vector<int> &trail);

    // Literals assigned up to decision level 'level' (all of them when
    // 'level' is beyond the current one).
    void trailUpTo(int level, std::vector<int> &literals) const;
    void learntClauses(std::vector<std::vector<int>> &out) const;
    void activities(std::vector<double> &out) const;

    // Safe to call from another thread while a search runs.  Glucose's own
    // flag is a plain bool, so the request is kept here and handed to it by
    // the searching thread at its next conflict.
    void requestStop() { stop_requested.store(true, std::memory_order_relaxed); }
    void clearStop() { stop_requested.store(false, std::memory_order_relaxed); }

    // A search that keeps its conflict budget at every conflict instead of
    // only between restarts.
    // Solves under 'assumed', whose variables must exist.  Unlimited calls
    // leave the budgets set for later limited ones.
    Glucose::lbool solveUnder(const std::vector<int> &assumed, bool limited, bool strict);

    bool parallelJobIsFinished() override;

    // Budgets count from now; a negative one lifts the limit.
    void limitConflicts(int64_t budget) { conflict_budget = budget < 0 ? -1 : int64_t(conflicts) + budget; }
    void limitPropagations(int64_t budget) {
        propagation_budget = budget < 0 ? -1 : int64_t(propagations) + budget;
    }

    bool inconsistent() const { return !ok; }
    uint32_t &restartIncrement() { return restart_inc; }  // protected in Glucose

private:
    static const ArrayGroup ARRAYS[4];
    std::atomic<bool> stop_requested{false};
    VariableRoom room{ARRAYS};
    bool strict_budget = false;
};

int dimacsOf(Glucose::Lit literal);
Glucose::Lit literalOf(int literal);

}  // namespace brantle_glucose41

#endif
