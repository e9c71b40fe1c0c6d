// A typed value cell: a plug-in fills one when the binding asks for the
// value of a parameter (iSAT::get).
#ifndef BRANTLE_PARAMETER_HPP
#define BRANTLE_PARAMETER_HPP

#include <cstdint>

// Fixed underlying type: any code a plug-in stores is a defined value.
enum PARAMETER_TYPE : int32_t {
    BRANTLE_PT_INTEGER = 0,
    BRANTLE_PT_UNSIGNED_INTEGER = 1,
    BRANTLE_PT_LONG = 2,
    BRANTLE_PT_UNSIGNED_LONG = 3,
    BRANTLE_PT_FLOAT = 4,
    BRANTLE_PT_DOUBLE = 5,
    BRANTLE_PT_STRING = 6,
    BRANTLE_PT_BOOL = 7,
    BRANTLE_PT_UNDEF = 8,
};

class Parameter {
public:
    Parameter();
    ~Parameter();
    Parameter(const Parameter &) = delete;
    Parameter &operator=(const Parameter &) = delete;

    void set(int value);
    void set(long value);
    void set(unsigned int value);
    void set(unsigned long value);
    void set(float value);
    void set(double value);
    void set(bool value);
    void set(const char *value);

    PARAMETER_TYPE getType() const { return type; }
    void *getValue() const { return value; }
    void freeValue();

    PARAMETER_TYPE type;
    void *value;
};

#endif
