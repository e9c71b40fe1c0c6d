// The refusal both adapters give for an option value outside the option's
// domain, so a tuner or a user sees one message whichever solver it is.
#ifndef BRANTLE_PLUGIN_OPTION_DOMAIN_HPP
#define BRANTLE_PLUGIN_OPTION_DOMAIN_HPP

#include <cstdio>
#include <cstdlib>
#include <string>

#include "pyexceptions.hpp"

class OptionValueOutOfDomain : public BrantleException {
public:
    OptionValueOutOfDomain(const std::string &key, const std::string &value,
                           const std::string &lower, const std::string &upper)
        : msg("Value " + value + " of key " + key + " outside its domain [" + lower + ", " +
              upper + "]") {}
    ~OptionValueOutOfDomain() noexcept override {}
    const char *what() const noexcept override { return msg.c_str(); }

    std::string msg;
};

// The shortest text that reads back as the same double ("0.1", not
// "0.10000000000000001"; "inf" for the open end of a domain).
inline std::string number_text(double value) {
    char text[32];
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) break;
    }
    return text;
}

inline std::string number_text(int value) { return std::to_string(value); }

#endif
