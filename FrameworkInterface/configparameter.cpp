/*
 * Builds and frees the descriptor of one parameter: a name and three untyped heap cells for the
 * default and the two bounds. The type decides the size of the cells, so a constructor copies the
 * name, sets the type, reserves the cells and only then copies the values in. A reader has to pick
 * the pointer type from the type code, because the cells themselves carry none.
 */
#include "configparameter.hpp"

#include <cstring>

// Takes a private copy with its terminator, so the caller's text may go away afterwards; the text
// must be non-null.
void BrantleConfigParameter::copyName(const char *text) {
    size_t n = std::strlen(text) + 1;
    name = new char[n];
    std::memcpy(name, text, n);
}

size_t BrantleConfigParameter::sizeOfValues() const {
    switch (type) {
    case BRANTLE_CONFIG_LONG:
    case BRANTLE_CONFIG_DOUBLE: return 8;
    case BRANTLE_CONFIG_BOOL: return 1;
    }
    // A type code outside the list has no size, which leaves its descriptor without cells.
    return 0;
}

// Needs the type to be set already, since the size comes from it.
void BrantleConfigParameter::reserveSpace() {
    size_t n = sizeOfValues();
    if (n == 0) {
        lower_bound = upper_bound = default_value = nullptr;
        return;
    }
    default_value = new unsigned char[n];
    lower_bound = new unsigned char[n];
    upper_bound = new unsigned char[n];
}

// The cells are deleted as the byte arrays they were allocated as; deleting the null cells of an
// unknown type does nothing.
void BrantleConfigParameter::releaseSpace() {
    delete[] static_cast<unsigned char *>(default_value);
    delete[] static_cast<unsigned char *>(lower_bound);
    delete[] static_cast<unsigned char *>(upper_bound);
}

BrantleConfigParameter::BrantleConfigParameter(const char *n, int64_t lo, int64_t hi, int64_t def) {
    copyName(n);
    type = BRANTLE_CONFIG_LONG;
    reserveSpace();
    std::memcpy(default_value, &def, 8);
    std::memcpy(lower_bound, &lo, 8);
    std::memcpy(upper_bound, &hi, 8);
}

// Widened to 64 bits, so BRANTLE_CONFIG_LONG means an 8-byte cell whichever constructor ran.
BrantleConfigParameter::BrantleConfigParameter(const char *n, int lo, int hi, int def)
    : BrantleConfigParameter(n, static_cast<int64_t>(lo), static_cast<int64_t>(hi),
                             static_cast<int64_t>(def)) {}

BrantleConfigParameter::BrantleConfigParameter(const char *n, double lo, double hi, double def) {
    copyName(n);
    type = BRANTLE_CONFIG_DOUBLE;
    reserveSpace();
    std::memcpy(default_value, &def, 8);
    std::memcpy(lower_bound, &lo, 8);
    std::memcpy(upper_bound, &hi, 8);
}

BrantleConfigParameter::BrantleConfigParameter(const char *n, float lo, float hi, float def)
    : BrantleConfigParameter(n, static_cast<double>(lo), static_cast<double>(hi),
                             static_cast<double>(def)) {}

BrantleConfigParameter::BrantleConfigParameter(const char *n, bool def) {
    copyName(n);
    type = BRANTLE_CONFIG_BOOL;
    reserveSpace();
    unsigned char d = def ? 1 : 0, lo = 0, hi = 1;
    std::memcpy(default_value, &d, 1);
    std::memcpy(lower_bound, &lo, 1);
    std::memcpy(upper_bound, &hi, 1);
}

// A deep copy: each descriptor frees its own name and cells, so sharing them would free them twice
// when a vector of descriptors grows.
BrantleConfigParameter::BrantleConfigParameter(const BrantleConfigParameter &other) {
    copyName(other.name);
    type = other.type;
    reserveSpace();
    size_t n = sizeOfValues();
    if (n) {
        std::memcpy(default_value, other.default_value, n);
        std::memcpy(lower_bound, other.lower_bound, n);
        std::memcpy(upper_bound, other.upper_bound, n);
    }
}

BrantleConfigParameter::~BrantleConfigParameter() {
    releaseSpace();
    delete[] name;
}
