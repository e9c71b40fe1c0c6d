// Parameters are Glucose's own options, under its command-line names, with
// "seed" standing for "rnd-seed".
#include <cmath>
#include <cstring>

#include "glucose_solver.hpp"
#include "option_domain.hpp"

namespace brantle_glucose41 {

namespace {

enum class Kind { REAL, INTEGER, FLAG };

struct Option {
    const char *name;
    Kind kind;
    double lower, upper;  // inclusive
    double (*read)(GlucoseCore &);
    void (*write)(GlucoseCore &, double);
};

// Glucose's random generator works modulo 2^31 - 1: a seed of 0 (or a
// multiple of the modulus) stays 0 for good, so that every "random" choice
// is the first one; a larger seed adds nothing, and from about 3.3e12 its
// step overflows an int.  Tuners and callers pass 0 as the first seed
// (CaDiCaL's default), so 0 stands for Glucose's own default seed.
const double DEFAULT_SEED = 91648253;
const double SEED_MODULUS = 2147483647;

void writeSeed(GlucoseCore &s, double v) { s.random_seed = v != 0 ? v : DEFAULT_SEED; }

const Option options[] = {
    {"seed", Kind::REAL, 0, SEED_MODULUS - 1,
     [](GlucoseCore &s) { return s.random_seed; }, writeSeed},
    {"rnd-seed", Kind::REAL, 0, SEED_MODULUS - 1,
     [](GlucoseCore &s) { return s.random_seed; }, writeSeed},
    {"rinc", Kind::INTEGER, 2, 2147483647,
     [](GlucoseCore &s) { return double(s.restartIncrement()); },
     [](GlucoseCore &s, double v) { s.restartIncrement() = uint32_t(v); }},
    {"gc-frac", Kind::REAL, 1e-300, HUGE_VAL,
     [](GlucoseCore &s) { return s.garbage_frac; },
     [](GlucoseCore &s, double v) { s.garbage_frac = v; }},
    {"rnd-init", Kind::FLAG, 0, 1,
     [](GlucoseCore &s) { return s.rnd_init_act ? 1.0 : 0.0; },
     [](GlucoseCore &s, double v) { s.rnd_init_act = v != 0; }},
    {"rnd-freq", Kind::REAL, 0, 1,
     [](GlucoseCore &s) { return s.random_var_freq; },
     [](GlucoseCore &s, double v) { s.random_var_freq = v; }},
    {"var-decay", Kind::REAL, 1e-300, 1,
     [](GlucoseCore &s) { return s.var_decay; },
     [](GlucoseCore &s, double v) { s.var_decay = v; }},
    {"cla-decay", Kind::REAL, 1e-300, 1,
     [](GlucoseCore &s) { return s.clause_decay; },
     [](GlucoseCore &s, double v) { s.clause_decay = v; }},
    {"phase-saving", Kind::INTEGER, 0, 2,
     [](GlucoseCore &s) { return double(s.phase_saving); },
     [](GlucoseCore &s, double v) { s.phase_saving = int(v); }},
    {"ccmin-mode", Kind::INTEGER, 0, 2,
     [](GlucoseCore &s) { return double(s.ccmin_mode); },
     [](GlucoseCore &s, double v) { s.ccmin_mode = int(v); }},
};

const Option &find(const char *key) {
    for (const Option &option : options)
        if (!std::strcmp(option.name, key)) return option;
    throw ParameterNotFoundException(key);
}

void checkRange(const Option &option, double value) {
    if (value >= option.lower && value <= option.upper) return;
    throw OptionValueOutOfDomain(option.name, number_text(value), number_text(option.lower),
                                 number_text(option.upper));
}

}  // namespace

// Numbers go to numeric options only; an integer option takes a float only
// when it holds a whole number.
void GlucoseSolver::setNumber(const char *key, double value) {
    const Option &option = find(key);
    if (option.kind == Kind::FLAG) throw NotImplementedException("set");
    if (option.kind == Kind::INTEGER && std::trunc(value) != value)
        throw NotImplementedException("set");
    checkRange(option, value);
    option.write(*core_, value);
}

void GlucoseSolver::set(const char *key, int value) { setNumber(key, value); }

void GlucoseSolver::set(const char *key, double value) { setNumber(key, value); }

void GlucoseSolver::set(const char *key, bool value) {
    const Option &option = find(key);
    if (option.kind != Kind::FLAG) throw NotImplementedException("set");
    option.write(*core_, value ? 1 : 0);
}

void GlucoseSolver::get(const char *key, Parameter &value) {
    const Option &option = find(key);
    double current = option.read(*core_);
    switch (option.kind) {
    case Kind::REAL: value.set(current); break;
    case Kind::INTEGER: value.set(static_cast<int>(current)); break;
    case Kind::FLAG: value.set(current != 0); break;
    }
}

}  // namespace brantle_glucose41
