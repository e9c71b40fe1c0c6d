// Descriptor of one tunable parameter, published by a plug-in's optional
// configurable_isat_solver entry point.
#ifndef BRANTLE_CONFIGPARAMETER_HPP
#define BRANTLE_CONFIGPARAMETER_HPP

#include <cstddef>
#include <cstdint>

// A fixed underlying type keeps a code outside the list (from a faulty
// plug-in) a defined value the binding can refuse.
enum BRANTLE_CONFIG_PARAMETER_TYPE : int32_t {
    BRANTLE_CONFIG_LONG = 0,
    BRANTLE_CONFIG_DOUBLE = 1,
    BRANTLE_CONFIG_BOOL = 2,
};

class BrantleConfigParameter {
public:
    BrantleConfigParameter(const char *name, int64_t lower_bound, int64_t upper_bound,
                           int64_t default_value);
    BrantleConfigParameter(const char *name, int lower_bound, int upper_bound,
                           int default_value);
    BrantleConfigParameter(const char *name, double lower_bound, double upper_bound,
                           double default_value);
    BrantleConfigParameter(const char *name, float lower_bound, float upper_bound,
                           float default_value);
    BrantleConfigParameter(const char *name, bool default_value);
    BrantleConfigParameter(const BrantleConfigParameter &other);
    BrantleConfigParameter &operator=(const BrantleConfigParameter &) = delete;
    ~BrantleConfigParameter();

    BRANTLE_CONFIG_PARAMETER_TYPE getType() const { return type; }
    const char *getName() const { return name; }
    void *getLowerBound() const { return lower_bound; }
    void *getUpperBound() const { return upper_bound; }
    void *getDefaultValue() const { return default_value; }
    size_t sizeOfValues() const;

    char *name;
    void *lower_bound;
    void *upper_bound;
    void *default_value;
    BRANTLE_CONFIG_PARAMETER_TYPE type;

private:
    void copyName(const char *text);
    void reserveSpace();
    void releaseSpace();
};

#endif
