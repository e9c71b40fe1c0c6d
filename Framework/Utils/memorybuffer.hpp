// The cursor over bytes already in memory, cut into blocks of a chosen
// size so that the block boundaries of a file can be reproduced.
#ifndef BRANTLE_UTILS_MEMORYBUFFER_HPP
#define BRANTLE_UTILS_MEMORYBUFFER_HPP

#include <cstddef>

#include "bufferutil.hpp"

class MemoryBuffer : public BufferUtil {
public:
    // data must outlive the cursor; block must be at least 1.
    MemoryBuffer(const char *data, size_t length, int block = BUFFER_SIZE)
        : data(reinterpret_cast<const unsigned char *>(data)), length(length), block(block) {
        start();
    }

protected:
    int fill() override {
        size_t left = length - offset;
        int n = left < static_cast<size_t>(block) ? static_cast<int>(left) : block;
        buf = data + offset;
        offset += static_cast<size_t>(n);
        return n;
    }

private:
    const unsigned char *data;
    size_t length;
    size_t offset = 0;
    int block;
};

#endif
