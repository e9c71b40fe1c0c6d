// The contract between the binding and a solver plug-in.
//
// The binding calls these operations through the virtual table, by slot:
// the declaration order below IS the interface.  Never reorder, never add
// a data member, never add a virtual destructor.  Append new operations
// only together with a new interface version.
#ifndef BRANTLE_ISAT_HPP
#define BRANTLE_ISAT_HPP

#include <cstdint>
#include <vector>

#include "configparameter.hpp"
#include "parameter.hpp"
#include "pyexceptions.hpp"

#define BRANTLE_ISAT_VERSION 5

enum E_STATE : int32_t {
    UNSAT = 0,
    SAT = 1,
    UNKNOWN = 2,
};

class iSAT {
public:
    virtual int newVar() { throw NotImplementedException("newVar"); }
    virtual bool addClause(const std::vector<int> &) { throw NotImplementedException("addClause"); }
    virtual uint32_t getMaxVar() { throw NotImplementedException("getMaxVar"); }
    virtual uint32_t getNumClauses() { throw NotImplementedException("getNumClauses"); }
    virtual void setConflictsBudget(int64_t) { throw NotImplementedException("setConflictsBudget"); }
    virtual void setPropagationBudget(int64_t) {
        throw NotImplementedException("setPropagationBudget");
    }
    virtual E_STATE solve(const std::vector<int> &) { throw NotImplementedException("solve"); }
    virtual bool propagate(const std::vector<int> &, std::vector<int> &) {
        throw NotImplementedException("propagate");
    }
    virtual void core(std::vector<int> &) { throw NotImplementedException("core"); }
    virtual void getModel(std::vector<int> &) { throw NotImplementedException("getModel"); }
    virtual E_STATE solveLimit(const std::vector<int> &) { throw NotImplementedException("solveLimit"); }
    virtual void setIncremental() { throw NotImplementedException("setIncremental"); }
    virtual E_STATE getPolarity(int) { throw NotImplementedException("getPolarity"); }
    virtual void unsetVarPolarity(int) { throw NotImplementedException("unsetVarPolarity"); }
    virtual void setVarPolarity(int, bool) { throw NotImplementedException("setVarPolarity"); }
    virtual void traceProof(const char *) { throw NotImplementedException("traceProof"); }
    virtual void interrupt() { throw NotImplementedException("interrupt"); }
    virtual void clearInterrupt() { throw NotImplementedException("clearInterrupt"); }
    virtual E_STATE getValue(int) { throw NotImplementedException("getValue"); }
    virtual void setDecisionVariable(int, bool) {
        throw NotImplementedException("setDecisionVariable");
    }
    virtual bool isFullModel() { throw NotImplementedException("isFullModel"); }
    virtual int64_t getNumConflicts() { throw NotImplementedException("getNumConflicts"); }
    virtual void getLearntClauses(std::vector<std::vector<int>> &) {
        throw NotImplementedException("getLearntClauses");
    }
    virtual void getTrail(int, std::vector<int> &) { throw NotImplementedException("getTrail"); }
    virtual void getUnits(std::vector<int> &) { throw NotImplementedException("getUnits"); }
    virtual E_STATE solveHardLimited(const std::vector<int> &) {
        throw NotImplementedException("solveHardLimited");
    }
    // Takes ownership of the heap vector.
    virtual void setStaticHeuristic(std::vector<int> *heuristic) {
        delete heuristic;
        throw NotImplementedException("setStaticHeuristic");
    }
    virtual void enableStaticHeuristic(bool) {
        throw NotImplementedException("enableStaticHeuristic");
    }
    virtual void getActivities(std::vector<double> &) {
        throw NotImplementedException("getActivities");
    }
    virtual iSAT *clone() { throw NotImplementedException("clone"); }
    virtual bool unsatState() { throw NotImplementedException("unsatState"); }
    // The four set overloads keep this order: int, double, bool, text.
    virtual void set(const char *, int) { throw NotImplementedException("set"); }
    virtual void set(const char *, double) { throw NotImplementedException("set"); }
    virtual void set(const char *, bool) { throw NotImplementedException("set"); }
    virtual void set(const char *, char *) { throw NotImplementedException("set"); }
    virtual void get(const char *, Parameter &) { throw NotImplementedException("get"); }
    virtual int getVersion() { return BRANTLE_ISAT_VERSION; }
};

// Entry points every plug-in exports with C linkage.  Plug-ins define them
// with BRANTLE_PLUGIN_EXPORT so that only they are visible.
#define BRANTLE_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

extern "C" {
typedef const char *(*name_isat_solver_fn)();
typedef iSAT *(*create_isat_solver_fn)();
typedef void (*destroy_isat_solver_fn)(iSAT *);
typedef void (*configurable_isat_solver_fn)(std::vector<BrantleConfigParameter> &);
}

// Optional entry points, looked up when a plug-in loads (with
// share_memory_ledger of memoryledger.hpp).
//
// Before a call that adds several clauses, the binding hands the largest
// variable of all of them to claim_isat_variables, which throws
// VariableRoomException, having changed nothing, when growing that far
// does not fit; so a refused batch adds no clause.  Once the clauses are
// in (or the call failed), settle_isat_variables gives back what of that
// claim the solver did not use.
extern "C" {
typedef void (*claim_isat_variables_fn)(iSAT *solver, uint32_t variable);
typedef void (*settle_isat_variables_fn)(iSAT *solver);
}

#endif
