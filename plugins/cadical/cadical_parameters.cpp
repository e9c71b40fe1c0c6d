// Parameters are CaDiCaL's own options, all integers, under their own names.
#include <climits>
#include <cmath>
#include <cstring>

#include "cadical_solver.hpp"
#include "option_domain.hpp"

namespace brantle_cadical {

namespace {

// CaDiCaL lets these change at any time; all others only before the first
// clause.
bool settableLater(const char *key) {
    static const char *const names[] = {"log", "quiet", "report", "verbose"};
    for (const char *name : names)
        if (!std::strcmp(key, name)) return true;
    return false;
}

// CaDiCaL clamps a value outside an option's range without a word, and
// publishes no ranges: a scratch solver, clamping the two extremes, shows
// them.
void checkDomain(const char *key, int value) {
    CaDiCaL::Solver probe;
    probe.set(key, INT_MIN);
    int lower = probe.get(key);
    probe.set(key, INT_MAX);
    int upper = probe.get(key);
    if (value < lower || value > upper)
        throw OptionValueOutOfDomain(key, number_text(value), number_text(lower),
                                     number_text(upper));
}

}  // namespace

void CadicalSolver::setOption(const char *key, int value) {
    if (!CaDiCaL::Solver::is_valid_option(key)) throw ParameterNotFoundException(key);
    checkDomain(key, value);
    if (solver->state() != CaDiCaL::CONFIGURING && !settableLater(key)) throw IllegalSolverState();
    solver->set(key, value);
}

void CadicalSolver::set(const char *key, int value) { setOption(key, value); }

void CadicalSolver::set(const char *key, bool value) { setOption(key, value ? 1 : 0); }

// A whole number given as a float is still a valid option value; a fraction
// is not one CaDiCaL can take.
void CadicalSolver::set(const char *key, double value) {
    if (!CaDiCaL::Solver::is_valid_option(key)) throw ParameterNotFoundException(key);
    if (!(value >= -2147483648.0 && value <= 2147483647.0) || std::trunc(value) != value)
        throw NotImplementedException("set");
    setOption(key, static_cast<int>(value));
}

void CadicalSolver::get(const char *key, Parameter &value) {
    if (!CaDiCaL::Solver::is_valid_option(key)) throw ParameterNotFoundException(key);
    value.set(solver->get(key));
}

}  // namespace brantle_cadical
