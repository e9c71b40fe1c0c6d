// libFuzzer entry point for the DIMACS scanner.
#include "scanner_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    check_scanner_input(data, size);
    return 0;
}
