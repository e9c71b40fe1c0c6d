// The cursor over libbz2's stream interface.
#ifndef BRANTLE_UTILS_BZ2STREAMBUFFER_HPP
#define BRANTLE_UTILS_BZ2STREAMBUFFER_HPP

#include <bzlib.h>

#include <cstdio>

#include "bufferutil.hpp"

class BZ2StreamBuffer : public BufferUtil {
public:
    // Takes the descriptor over on success; nullptr when it cannot be used.
    static std::unique_ptr<BufferUtil> open(FileDescriptor &file, const std::string &path);
    ~BZ2StreamBuffer() override;

protected:
    int fill() override;

private:
    void next_stream();
    BZ2StreamBuffer(FILE *file, BZFILE *handle, const std::string &path);
    FILE *file;
    BZFILE *inbz;
    bool finished = false;
    std::string path;
    std::unique_ptr<unsigned char[]> block;
};

#endif
