// load_cnf / load_wcnf (module functions and solver methods), fast_int and
// fast_int_list: the read around the scanner, and the filling of the new
// formula object.
#include "readers.hpp"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "bufferutil.hpp"
#include "frame.hpp"
#include "memorybuffer.hpp"
#include "parseabstract.hpp"
#include "tools.hpp"

const char load_wcnf_doc[] =
    "Parse the whole wcnf file into a wcnf object.Optionally can load the clauses also in a "
    "object which implements the iSAT interface.";
const char fast_int_doc[] = "Convert a int string to integer number.";
const char fast_int_list_doc[] = "Convert a int string list to integer number list.";

namespace {

enum class Format { CNF, WCNF };

PyObject *fail(PyObject *type, const char *message) {
    PyErr_Clear();
    PyErr_SetString(type, message);
    return nullptr;
}

// The text may hold any byte (a path, the byte a syntax error names); what
// is not UTF-8 shows as \xNN rather than turning the error into a
// decoding error.
PyObject *fail_with_bytes(const char *message, size_t length) {
    PyErr_Clear();
    PyRef text(PyUnicode_DecodeUTF8(message, static_cast<Py_ssize_t>(length), "backslashreplace"));
    if (text)
        PyErr_SetObject(PyExc_TypeError, text.get());
    return nullptr;
}

PyObject *fail_with(const BrantleException &e) {
    // A syntax error may name the byte 0, which what() would cut off.
    if (auto parsing = dynamic_cast<const ParsingException *>(&e))
        return fail_with_bytes(parsing->msg.data(), parsing->msg.size());
    return fail_with_bytes(e.what(), std::strlen(e.what()));
}

// Hands value over to the object; false (host error set) when refused.
bool hand_over(PyObject *formula, const char *name, PyRef &value) {
    PyRef owned(value.release());
    return PyObject_SetAttrString(formula, name, owned.get()) == 0;
}

bool fill_formula(Format format, PyObject *formula, formula_odt &record) {
    if (format == Format::CNF) {
        if (record.hardClauses && !hand_over(formula, "clauses", record.hardClauses))
            return false;
    } else {
        if (record.hardClauses && !hand_over(formula, "hard_clauses", record.hardClauses))
            return false;
        if (!hand_over(formula, "soft_clauses", record.softClauses))
            return false;
    }
    PyRef done(PyObject_CallMethod(formula, "set_minimum_vars", "i", record.totals.numVars));
    if (!done)
        return false;
    if (format == Format::WCNF) {
        PyRef sum(weight_to_host(record.totals.sumSoftWeights));
        if (!sum || !hand_over(formula, "_sum_soft_weights", sum))
            return false;
    }
    return hand_over(formula, "_header", record.comments);
}

// A read that fails after the solver took clauses leaves it with part of
// the file, and a caller that catches the error could not tell: the solver
// is given up from then on, saying why.  A read that fails before
// any clause reached it leaves it as it was, and usable.
void refuse_partial_solver(PyObject *solver, const ParseAbstract &sink) {
    if (solver && sink.solverTookClauses())
        solver_give_up(solver, GivenUp::FailedLoad);
}

// Millions of clause lists would start the cyclic collector again and
// again, each pass walking every list made so far, though none of them can
// be part of a cycle.  No host code runs while it is paused.
class CollectorPause {
public:
    CollectorPause() : was_enabled(PyGC_Disable()) {}
    ~CollectorPause() {
        if (was_enabled)
            PyGC_Enable();
    }
    CollectorPause(const CollectorPause &) = delete;
    CollectorPause &operator=(const CollectorPause &) = delete;

private:
    int was_enabled;
};

// The checks run in the order of the read, so that a missing file is
// reported before a wrong solver.
PyObject *read_formula(Format format, const char *path, PyObject *solver, bool return_complete) {
    std::unique_ptr<BufferUtil> in;
    try {
        in = BufferUtilOpenCompressed(path);
    } catch (const BrantleException &e) {
        return fail_with(e);
    } catch (const std::bad_alloc &) {
        return PyErr_NoMemory();
    }

    PyRef package(PyImport_ImportModule("brantle.formulas"));
    if (!package)
        return fail(PyExc_TypeError, "ERROR loading the brantle.sat module.");
    PyRef formula(PyObject_CallMethod(package.get(), format == Format::CNF ? "CNF" : "WCNF", nullptr));
    if (!formula)
        return fail(PyExc_TypeError, "ERROR loading the cnf object.");

    iSAT *isat = nullptr;
    if (solver) {
        if (!PyAbstractSolver_Check(solver))
            return fail(PyExc_TypeError, "parameters must be a file path and a pyisat.");
        if (!solver_usable(reinterpret_cast<PyAbstractSolver *>(solver)))
            return nullptr;
        isat = reinterpret_cast<solver_struct *>(solver)->isat;
    }

    formula_odt record;
    ParseAbstract sink(&record, isat);
    try {
        CollectorPause pause;
        // A solver that takes the hard clauses spares making host objects
        // of them, unless the caller wants them too.
        if (return_complete || !sink.hasSatSolver())
            sink.mustAllocateHard();
        if (format == Format::WCNF)
            sink.mustAllocateSoft();
        sink.mustAllocateComments();
        record.totals.topWeight = DEFAULT_TOP_WEIGHT;
        // The bytes are scanned on a thread of their own while this one
        // makes the host objects or feeds the solver.
        parseFileAhead(*in, format == Format::WCNF, sink, record.totals);
    } catch (const BrantleException &e) {
        sink.forceFreeMemory();
        refuse_partial_solver(solver, sink);
        return fail_with(e);
    } catch (const VariableRoomException &e) {
        // Refused before the plug-in allocated: only the clauses it took
        // before make the solver unusable, as for a syntax error.
        sink.forceFreeMemory();
        refuse_partial_solver(solver, sink);
        PyErr_SetString(PyExc_MemoryError, e.what());
        return nullptr;
    } catch (const std::bad_alloc &) {
        // Out of memory inside a plug-in leaves it in an unknown state: the
        // solver is given up, the process lives.
        sink.forceFreeMemory();
        solver_out_of_memory(solver);
        return nullptr;
    } catch (...) {
        brantle_fatal(solver);
    }
    in.reset();

    if (!fill_formula(format, formula.get(), record)) {
        refuse_partial_solver(solver, sink);
        return nullptr;
    }
    return formula.release();
}

// The path as bytes, owned; nullptr with the host error set.
struct PathArgument {
    PyRef converted;
    const char *bytes() {
        const char *b = PyBytes_AsString(converted.get());
        if (!b)
            fail(PyExc_RuntimeError, "Could not parse the input path.");
        return b;
    }
};

PyObject *module_read(Format format, PyObject *args, PyObject *kwds) {
    static const char *keywords[] = {"path", "solver", "return_complete", nullptr};
    PyObject *path = nullptr;
    PyObject *solver = nullptr;
    int return_complete = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O&|Op", const_cast<char **>(keywords),
                                     PyUnicode_FSConverter, &path, &solver, &return_complete))
        return fail(PyExc_TypeError, "parameter must be a file path");
    PathArgument owned{PyRef(path)};
    const char *bytes = owned.bytes();
    if (!bytes)
        return nullptr;
    return read_formula(format, bytes, solver, return_complete != 0);
}

PyObject *method_read(Format format, PyAbstractSolver *self, PyObject *args, PyObject *kwds) {
    if (!solver_usable(self))
        return nullptr;
    static const char *keywords[] = {"path", "return_complete", nullptr};
    PyObject *path = nullptr;
    int return_complete = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O&|p", const_cast<char **>(keywords),
                                     PyUnicode_FSConverter, &path, &return_complete))
        return fail(PyExc_TypeError, "parameter must be a file path");
    PathArgument owned{PyRef(path)};
    const char *bytes = owned.bytes();
    if (!bytes)
        return nullptr;
    return read_formula(format, bytes, reinterpret_cast<PyObject *>(self), return_complete != 0);
}

}  // namespace

PyObject *Utils_fast_parse_cnf(PyObject *, PyObject *args, PyObject *kwds) {
    return module_read(Format::CNF, args, kwds);
}

PyObject *Utils_fast_parse_wcnf(PyObject *, PyObject *args, PyObject *kwds) {
    return module_read(Format::WCNF, args, kwds);
}

PyObject *PyAbstractSolver_LoadCnf(PyAbstractSolver *self, PyObject *args, PyObject *kwds) {
    return method_read(Format::CNF, self, args, kwds);
}

PyObject *PyAbstractSolver_LoadWcnf(PyAbstractSolver *self, PyObject *args, PyObject *kwds) {
    return method_read(Format::WCNF, self, args, kwds);
}

// The one str argument of the integer helpers, as UTF-8 bytes.
static const char *text_argument(PyObject *args, Py_ssize_t &length) {
    PyObject *text = nullptr;
    if (!PyArg_ParseTuple(args, "U", &text))
        return nullptr;
    return PyUnicode_AsUTF8AndSize(text, &length);
}

// Meant for strings of decimal digits: no byte is checked, and the sum
// wraps in 32 bits.
PyObject *Utils_fast_parse_int(PyObject *, PyObject *args) {
    Py_ssize_t length = 0;
    const char *bytes = text_argument(args, length);
    if (!bytes)
        return nullptr;
    uint32_t value = 0;
    for (Py_ssize_t i = 0; i < length; ++i)
        value = value * 10u + static_cast<uint32_t>(static_cast<unsigned char>(bytes[i]) - '0');
    return PyLong_FromLong(static_cast<int32_t>(value));
}

PyObject *Utils_fast_parse_int_vect(PyObject *, PyObject *args) {
    Py_ssize_t length = 0;
    const char *bytes = text_argument(args, length);
    if (!bytes)
        return nullptr;
    std::vector<int> literals;
    try {
        MemoryBuffer in(bytes, static_cast<size_t>(length));
        readVector(in, literals);
    } catch (const BrantleException &e) {
        return fail_with(e);
    } catch (const std::bad_alloc &) {
        return PyErr_NoMemory();
    }
    return Get_Vect_Int_From_C_To_Python(&literals);
}
