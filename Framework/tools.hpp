// Conversions between host lists and the vectors the plug-ins speak.
#ifndef BRANTLE_FRAMEWORK_TOOLS_HPP
#define BRANTLE_FRAMEWORK_TOOLS_HPP

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <vector>

PyObject *Get_Vect_Int_From_C_To_Python(const std::vector<int> *vect);
PyObject *Get_Vect_Double_From_C_To_Python(const std::vector<double> *vect);
PyObject *Get_Vector_Of_Ints_Vector_From_C_To_Python(const std::vector<std::vector<int>> &vect);

bool Get_Int_Vect_Form_Python_To_C(PyObject *list, std::vector<int> &vect);

// An int that is no literal: 0, which ends a clause in DIMACS, or -2^31,
// whose variable is beyond the largest one.  The binding refuses it before
// the solver sees it, as a plug-in would take it for something else or
// refuse it only once part of a batch is in.
struct BadLiteral {
    Py_ssize_t index = -1;  // its index in the list; -1 when none was met
    int value = 0;
};

// As Get_Int_Vect_Form_Python_To_C, for literals: false without a Python
// error, 'bad' set, at the first int that is no literal.
bool Get_Literals_From_Python_To_C(PyObject *list, std::vector<int> &vect, BadLiteral &bad);

// Sets the TypeError naming a literal refused in 'where' ("the clause",
// "the assumptions", "the clause at index 3 of the batch") and answers
// nullptr.
PyObject *refuse_literal(const BadLiteral &bad, const char *where);

// Converts clauses as Get_Literals_From_Python_To_C converts one; an int
// that is no literal is refused with refuse_literal's TypeError.
bool Get_Vector_Of_Ints_Vector_From_Python_To_C(PyObject *list,
                                                std::vector<std::vector<int> *> &vectClauses);
void Free_Vectors_Memory(std::vector<std::vector<int> *> &vectClauses);

// Owns the clause vectors a conversion made until they are handed on.
class ClauseVectors {
public:
    ClauseVectors() = default;
    ClauseVectors(const ClauseVectors &) = delete;
    ClauseVectors &operator=(const ClauseVectors &) = delete;
    ~ClauseVectors() { Free_Vectors_Memory(items); }
    std::vector<std::vector<int> *> items;
};

#endif
