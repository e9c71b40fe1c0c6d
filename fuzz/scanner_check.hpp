// One fuzz input through the DIMACS scanner, with the properties every
// scan must keep.  Aborts (so the sanitizer run fails) on a broken one.
#ifndef BRANTLE_FUZZ_SCANNER_CHECK_HPP
#define BRANTLE_FUZZ_SCANNER_CHECK_HPP

#include <cstddef>
#include <cstdint>

// The first byte picks the format, a small block size and the file route;
// the rest is the DIMACS text.
void check_scanner_input(const uint8_t *data, size_t size);

#endif
