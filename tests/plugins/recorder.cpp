/*
 * A solver double that solves nothing: it writes its calls as text into a log and gives back fixed
 * or scripted answers. Values passed to 'set' land in one map, which 'answer', 'propagate', 'core'
 * and 'getModel' consult before falling back to built-in defaults. A test therefore scripts the
 * results first, runs the calls, then reads the log through get("calls") and may empty it with
 * set("clear", ...). Certain keys make 'set' and 'get' throw instead, so that error paths can be
 * exercised too.
 */
#include "recorder.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace recorder {

// Shared by all recorders and read through get("live"), whichever instance is asked.
int live_instances = 0;

namespace {

std::string joined(const std::vector<int> &literals) {
    std::ostringstream out;
    for (size_t i = 0; i < literals.size(); ++i) out << (i ? " " : "") << literals[i];
    return out.str();
}

// Reading stops at the first word that is not an int, so "1 -2 x 3" gives 1 and -2, and an empty
// text gives no literals.
std::vector<int> literalsOf(const std::string &text) {
    std::istringstream in(text);
    std::vector<int> literals;
    int literal;
    while (in >> literal) literals.push_back(literal);
    return literals;
}

// Seventeen significant digits tell any two doubles apart, at the price of longer text: 2.5 stays
// "2.5", but 0.1 shows as "0.10000000000000001".
std::string realText(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

// Keys that make 'set' and 'get' fail, each in its own way.
void failFor(const char *key, const char *operation) {
    // Any other key returns normally and the caller carries on. The last case throws a plain
    // standard exception rather than one of the solver interface's own.
    if (!std::strcmp(key, "illegal")) throw IllegalSolverState();
    if (!std::strcmp(key, "missing")) throw ParameterNotFoundException(key);
    if (!std::strcmp(key, "noimpl")) throw NotImplementedException(operation);
    if (!std::strcmp(key, "foreign")) throw std::runtime_error("foreign failure");
}

}  // namespace

void Recorder::log(const std::string &call) { calls.push_back(call); }

// An empty list adds no trailing space, so solve({}) is logged as "solve" and solve({1, -2}) as
// "solve 1 -2".
void Recorder::log(const std::string &call, const std::vector<int> &literals) {
    calls.push_back(literals.empty() ? call : call + " " + joined(literals));
}

// The scripted number is cast without a range check, so a test can make the solve calls return any
// int it stored under "answer".
E_STATE Recorder::answer() {
    auto found = stored.find("answer");
    return static_cast<E_STATE>(found == stored.end() ? 2 : found->second.integer);
}

int Recorder::newVar() {
    log("newVar");
    return static_cast<int>(++max_var);
}

// The literals are kept only in the log. Repeated, empty and zero-holding clauses all count, and a
// zero leaves max_var as it is. With max_var at 3, the clause 1 -5 raises it to 5, and the next
// newVar returns 6.
bool Recorder::addClause(const std::vector<int> &literals) {
    log("addClause", literals);
    for (int literal : literals) {
        // The magnitude in unsigned arithmetic: int cannot negate -2^31.
        uint32_t var = literal < 0 ? 0u - static_cast<uint32_t>(literal)
                                   : static_cast<uint32_t>(literal);
        if (var > max_var) max_var = var;
    }
    ++num_clauses;
    return true;
}

uint32_t Recorder::getMaxVar() {
    log("getMaxVar");
    return max_var;
}

uint32_t Recorder::getNumClauses() {
    log("getNumClauses");
    return num_clauses;
}

void Recorder::setConflictsBudget(int64_t budget) {
    log("setConflictsBudget " + std::to_string(budget));
}

void Recorder::setPropagationBudget(int64_t budget) {
    log("setPropagationBudget " + std::to_string(budget));
}

E_STATE Recorder::solve(const std::vector<int> &assumptions) {
    log("solve", assumptions);
    return answer();
}

E_STATE Recorder::solveLimit(const std::vector<int> &assumptions) {
    log("solveLimit", assumptions);
    return answer();
}

E_STATE Recorder::solveHardLimited(const std::vector<int> &assumptions) {
    log("solveHardLimited", assumptions);
    return answer();
}

// The assumptions come back first, then the scripted literals.
bool Recorder::propagate(const std::vector<int> &assumptions, std::vector<int> &propagated) {
    log("propagate", assumptions);
    // Only a stored false makes the call fail, and then 'propagated' is left as the caller passed
    // it.
    auto ok = stored.find("propagate_ok");
    if (ok != stored.end() && !ok->second.flag) return false;
    auto extra = stored.find("propagated");
    // Replaces what the vector held. With nothing scripted, assumptions 1 -2 give 1 -2 3.
    propagated = assumptions;
    for (int literal : literalsOf(extra == stored.end() ? "3" : extra->second.text))
        propagated.push_back(literal);
    return true;
}

void Recorder::core(std::vector<int> &conflict) {
    log("core");
    auto found = stored.find("core");
    // Assigned, not appended, so old contents of 'conflict' are lost. Scripting an empty text
    // gives an empty core, not the default one.
    conflict = literalsOf(found == stored.end() ? "1 -2" : found->second.text);
}

void Recorder::getModel(std::vector<int> &model) {
    log("getModel");
    auto found = stored.find("model");
    model = literalsOf(found == stored.end() ? "1 -2 3" : found->second.text);
}

void Recorder::setIncremental() { log("setIncremental"); }

E_STATE Recorder::getPolarity(int var) {
    log("getPolarity " + std::to_string(var));
    return static_cast<E_STATE>(3);
}

void Recorder::unsetVarPolarity(int var) { log("unsetVarPolarity " + std::to_string(var)); }

void Recorder::setVarPolarity(int var, bool polarity) {
    log("setVarPolarity " + std::to_string(var) + (polarity ? " true" : " false"));
}

void Recorder::traceProof(const char *path) { log(std::string("traceProof ") + path); }

void Recorder::interrupt() { log("interrupt"); }

void Recorder::clearInterrupt() { log("clearInterrupt"); }

E_STATE Recorder::getValue(int var) {
    log("getValue " + std::to_string(var));
    return static_cast<E_STATE>(3);
}

void Recorder::setDecisionVariable(int var, bool decide) {
    log("setDecisionVariable " + std::to_string(var) + (decide ? " true" : " false"));
}

bool Recorder::isFullModel() {
    log("isFullModel");
    return true;
}

// Beyond 32 bits, to show the count is not cut.
int64_t Recorder::getNumConflicts() {
    log("getNumConflicts");
    return int64_t(1) << 40;
}

void Recorder::getLearntClauses(std::vector<std::vector<int>> &clauses) {
    log("getLearntClauses");
    clauses = {{1, 2}, {-3}};
}

void Recorder::getTrail(int level, std::vector<int> &trail) {
    log("getTrail " + std::to_string(level));
    trail = {1, -2};
}

void Recorder::getUnits(std::vector<int> &units) {
    log("getUnits");
    units = {1};
}

void Recorder::setStaticHeuristic(std::vector<int> *heuristic) {
    // Logged before the delete because the text is read from the vector. The recorder takes
    // ownership: the pointer must be non-null and come from new, and the caller must not use it
    // afterwards.
    log("setStaticHeuristic", *heuristic);
    delete heuristic;
}

void Recorder::enableStaticHeuristic(bool value) {
    log(std::string("enableStaticHeuristic") + (value ? " true" : " false"));
}

void Recorder::getActivities(std::vector<double> &activities) {
    log("getActivities");
    activities = {0.5, 1.5};
}

// The copy starts with the original's log, and each goes on alone.
iSAT *Recorder::clone() {
    // Logged before copying, so "clone" appears in both logs.
    log("clone");
    ++live_instances;
    return new Recorder(*this);
}

bool Recorder::unsatState() {
    log("unsatState");
    return false;
}

void Recorder::store(const char *key, const Stored &value) {
    // Handled ahead of the logging, so clearing leaves a truly empty log and stores nothing under
    // "clear".
    if (!std::strcmp(key, "clear")) {
        calls.clear();
        return;
    }
    std::string shown;
    if (value.kind == "int") shown = std::to_string(value.integer);
    else if (value.kind == "double") shown = realText(value.real);
    else if (value.kind == "bool") shown = value.flag ? "true" : "false";
    else shown = value.text;
    // The log comes before the failure check: set("illegal", 1) leaves "set int illegal 1" in the
    // log, then throws, and the key is not stored.
    log("set " + value.kind + " " + key + " " + shown);
    failFor(key, "set");
    stored[key] = value;
}

void Recorder::set(const char *key, int value) {
    Stored v;
    v.kind = "int";
    v.integer = value;
    store(key, v);
}

void Recorder::set(const char *key, double value) {
    Stored v;
    v.kind = "double";
    v.real = value;
    store(key, v);
}

void Recorder::set(const char *key, bool value) {
    Stored v;
    v.kind = "bool";
    v.flag = value;
    store(key, v);
}

void Recorder::set(const char *key, char *value) {
    Stored v;
    v.kind = "char*";
    // Keeps its own copy of the characters, so the caller's buffer may go away after the call; it
    // must be a non-null, terminated string.
    v.text = value;
    store(key, v);
}

void Recorder::get(const char *key, Parameter &value) {
    std::string name = key;
    if (name == "live") {  // not logged, like "calls"
        value.set(live_instances);
        return;
    }
    if (name == "calls") {
        // Entries are joined by bare commas, as in "newVar,addClause 1 -2", so a comma inside a
        // stored text looks like a separator.
        std::string all;
        for (size_t i = 0; i < calls.size(); ++i) all += (i ? "," : "") + calls[i];
        value.set(all.c_str());
        return;
    }
    log("get " + name);
    failFor(key, "get");
    // Stored values win over the built-in names below: get("int") gives 7 until set("int", 5)
    // makes it give 5. The kind chosen by 'set' decides the type handed back.
    auto found = stored.find(name);
    if (found != stored.end()) {
        const Stored &v = found->second;
        if (v.kind == "int") value.set(v.integer);
        else if (v.kind == "double") value.set(v.real);
        else if (v.kind == "bool") value.set(v.flag);
        else value.set(v.text.c_str());
        return;
    }
    // Succeeds without touching 'value', so the caller sees whatever the parameter held before.
    if (name == "undef") return;
    // The bytes 0xff and 0xfe never occur in valid UTF-8, so decoding this text strictly must
    // fail.
    if (name == "badutf8") value.set("\xff\xfe");
    else if (name == "badtype") {
        // The held value is released first, while its type tag still describes it; the tag is
        // overwritten only afterwards.
        value.freeValue();
        value.type = static_cast<PARAMETER_TYPE>(9);
    } else if (name == "text") value.set("hello");
    else if (name == "int") value.set(7);
    else if (name == "uint") value.set(2147483648u);
    else if (name == "long") value.set(long(1) << 40);
    else if (name == "ulong") value.set(static_cast<unsigned long>(1) << 63);
    else if (name == "float") value.set(0.5f);
    else if (name == "double") value.set(2.5);
    else if (name == "bool") value.set(true);
    else throw ParameterNotFoundException(key);
}

}  // namespace recorder
