/*
 * Keeps one heap value behind an untyped pointer, with the type code as the only record of what it
 * is. Each setter frees the old value while the old code still describes it, allocates the new one
 * and writes the new code last. If that allocation throws, the cell is left empty and can still be
 * destroyed.
 */
#include "parameter.hpp"

#include <cstdint>
#include <cstring>

Parameter::Parameter() : type(BRANTLE_PT_UNDEF), value(nullptr) {}

Parameter::~Parameter() { freeValue(); }

// The cast must match the allocation in the setter: text is an array and needs delete[]. Calling
// it twice is harmless, as the first call leaves null and BRANTLE_PT_UNDEF.
void Parameter::freeValue() {
    switch (type) {
    case BRANTLE_PT_INTEGER: delete static_cast<int32_t *>(value); break;
    case BRANTLE_PT_UNSIGNED_INTEGER: delete static_cast<uint32_t *>(value); break;
    case BRANTLE_PT_LONG: delete static_cast<int64_t *>(value); break;
    case BRANTLE_PT_UNSIGNED_LONG: delete static_cast<uint64_t *>(value); break;
    case BRANTLE_PT_FLOAT: delete static_cast<float *>(value); break;
    case BRANTLE_PT_DOUBLE: delete static_cast<double *>(value); break;
    case BRANTLE_PT_STRING: delete[] static_cast<char *>(value); break;
    case BRANTLE_PT_BOOL: delete static_cast<bool *>(value); break;
    default: break;
    }
    value = nullptr;
    type = BRANTLE_PT_UNDEF;
}

void Parameter::set(int v) { freeValue(); value = new int32_t(v); type = BRANTLE_PT_INTEGER; }
void Parameter::set(long v) { freeValue(); value = new int64_t(v); type = BRANTLE_PT_LONG; }
void Parameter::set(unsigned int v) {
    freeValue(); value = new uint32_t(v); type = BRANTLE_PT_UNSIGNED_INTEGER;
}
void Parameter::set(unsigned long v) {
    freeValue(); value = new uint64_t(v); type = BRANTLE_PT_UNSIGNED_LONG;
}
void Parameter::set(float v) { freeValue(); value = new float(v); type = BRANTLE_PT_FLOAT; }
void Parameter::set(double v) { freeValue(); value = new double(v); type = BRANTLE_PT_DOUBLE; }
void Parameter::set(bool v) { freeValue(); value = new bool(v); type = BRANTLE_PT_BOOL; }
// Stores a copy including the terminator; the text must be non-null.
void Parameter::set(const char *v) {
    freeValue();
    size_t n = std::strlen(v) + 1;
    char *cell = new char[n];
    std::memcpy(cell, v, n);
    value = cell;
    type = BRANTLE_PT_STRING;
}
