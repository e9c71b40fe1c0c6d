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
