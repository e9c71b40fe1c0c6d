// The cursor over zlib's file interface, which reads gzip data
// decompressed and any other file unchanged.
#ifndef BRANTLE_UTILS_GZSTREAMBUFFER_HPP
#define BRANTLE_UTILS_GZSTREAMBUFFER_HPP

#include <zlib.h>

#include "bufferutil.hpp"

class GZStreamBuffer : public BufferUtil {
public:
    // Takes the descriptor over on success; nullptr when zlib refuses it.
    static std::unique_ptr<BufferUtil> open(FileDescriptor &file, const std::string &path);
    ~GZStreamBuffer() override;

protected:
    int fill() override;

private:
    GZStreamBuffer(gzFile handle, const std::string &path);
    gzFile in;
    std::string path;
    std::unique_ptr<unsigned char[]> block;
};

#endif
