// Module initialisation and plug-in discovery.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame.hpp"
#include "glob.hpp"
#include "memoryledger.hpp"
#include "methods.hpp"
#include "readers.hpp"
#include "solver.hpp"

namespace {

struct SolverHandle {
    PyTypeObject *tp;
    void *handle;
};

// Rows live for the whole process: plug-in libraries are never closed and
// their types never released.  Allocated at the first initialisation.
std::vector<SolverHandle> *solver_handlers = nullptr;

#define FUNCTION HOST_TABLE_ENTRY

PyMethodDef sat_module_methods[] = {
    FUNCTION("fast_int", Utils_fast_parse_int, METH_VARARGS, fast_int_doc),
    FUNCTION("fast_int_list", Utils_fast_parse_int_vect, METH_VARARGS, fast_int_list_doc),
    FUNCTION("load_cnf", Utils_fast_parse_cnf, METH_VARARGS | METH_KEYWORDS, nullptr),
    FUNCTION("load_wcnf", Utils_fast_parse_wcnf, METH_VARARGS | METH_KEYWORDS, load_wcnf_doc),
    {nullptr, nullptr, 0, nullptr},
};

// With m_size 0 (not -1) a re-import builds a fresh module instead of
// copying the first one's dict back, so plug-in types appear only once.
PyModuleDef sat_module_def = {
    PyModuleDef_HEAD_INIT, "brantle.sat.satwire", "Solvers Python bindings", 0,
    sat_module_methods,    nullptr,               nullptr,                   nullptr,
    nullptr,
};

// Lives as long as the plug-ins that hold it: for the whole process.
MemoryLedger &process_ledger() {
    static MemoryLedger *ledger = new MemoryLedger;
    return *ledger;
}

std::vector<std::string> search_path_entries(const char *value) {
    std::vector<std::string> entries;
    std::string current;
    for (const char *p = value; *p; ++p) {
        if (*p == ':') {
            entries.push_back(current);
            current.clear();
        } else {
            current += *p;
        }
    }
    if (!current.empty())
        entries.push_back(current);
    return entries;
}

std::string stem_of(const std::string &file) {
    std::string stem = file.substr(0, file.find('.'));
    return stem.substr(0, 50);
}

void report(const std::string &line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// Loads one plug-in file; a library that cannot be used is reported and
// skipped, so one broken file does not take the whole toolkit down.
bool load_plugin(PyObject *module, const std::string &path, const std::string &file) {
    void *handle = dlopen(path.c_str(), RTLD_LAZY);
    if (!handle) {
        const char *error = dlerror();
        report(error ? error : path);
        return true;
    }
    dlerror();
    static const char *const required[] = {"name_isat_solver", "create_isat_solver",
                                           "destroy_isat_solver"};
    for (const char *entry : required) {
        if (!dlsym(handle, entry)) {
            report(path + ": missing entry point " + entry);
            return true;
        }
    }
    // Before the plug-in makes any solver: every growth of every plug-in's
    // solvers is then judged in one account.
    if (auto share = reinterpret_cast<share_memory_ledger_fn>(dlsym(handle, "share_memory_ledger")))
        share(&process_ledger());
    auto name_fn = reinterpret_cast<name_isat_solver_fn>(dlsym(handle, "name_isat_solver"));
    const char *name = name_fn();
    if (!name) {
        report(path + ": name_isat_solver gave no name");
        return true;
    }

    // 3.11 keeps a pointer to the PyType_Spec name as tp_name, 3.12 a copy; either
    // way tp_name is replaced by the plug-in's own name right after the type
    // is made, so the PyType_Spec text is needed only during the call.
    std::string spec_name = "sat.solvers." + stem_of(file);
    PyType_Slot slots[] = {
        {Py_tp_doc, const_cast<char *>(name)},
        {Py_tp_base, &PyAbstractSolver_Type},
        {0, nullptr},
    };
    PyType_Spec spec = {spec_name.c_str(), static_cast<int>(sizeof(PyAbstractSolver)), 0,
                        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, slots};
    PyObject *type = PyType_FromSpec(&spec);
    if (!type)
        return false;
    reinterpret_cast<PyTypeObject *>(type)->tp_name = name;
    solver_handlers->push_back({reinterpret_cast<PyTypeObject *>(type), handle});
    // The module takes one reference; the table keeps the creation one.
    Py_INCREF(type);
    if (PyModule_AddObject(module, name, type) != 0) {
        Py_DECREF(type);
        return false;
    }
    return true;
}

bool discover_plugins(PyObject *module) {
    const char *value = std::getenv("BRANTLE_SOLVERS");
    for (const std::string &dir : search_path_entries(value ? value : "")) {
        glob::glob scan(dir + "/*.so");
        while (scan) {
            std::string file = scan.current_match();
            if (!load_plugin(module, dir + "/" + file, file))
                return false;
            scan.next();
        }
    }
    return true;
}

}  // namespace

void *get_brantle_solver_handler(PyTypeObject *tp) {
    if (!solver_handlers)
        return nullptr;
    // Host subclasses of a plug-in type reach their plug-in through the MRO.
    for (; tp; tp = tp->tp_base) {
        for (const SolverHandle &row : *solver_handlers)
            if (row.tp == tp)
                return row.handle;
    }
    return nullptr;
}

PyMODINIT_FUNC PyInit_satwire(void) {
    PyObject *module = PyModule_Create(&sat_module_def);
    if (!module)
        return nullptr;
    if (PyType_Ready(&PyAbstractSolver_Type) < 0) {
        Py_DECREF(module);
        return nullptr;
    }
    Py_INCREF(&PyAbstractSolver_Type);
    if (PyModule_AddObject(module, "PyiSAT", reinterpret_cast<PyObject *>(&PyAbstractSolver_Type)) !=
        0) {
        Py_DECREF(&PyAbstractSolver_Type);
        Py_DECREF(module);
        return nullptr;
    }
    if (solver_handlers)
        return module;
    solver_handlers = new std::vector<SolverHandle>();
    if (!discover_plugins(module)) {
        Py_DECREF(module);
        return nullptr;
    }
    return module;
}
