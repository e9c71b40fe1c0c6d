#include "gzstreambuffer.hpp"

// zlib's own buffer; larger than its default so that a compressed file is
// inflated in few large steps.
static const unsigned ZLIB_BUFFER = 128 * 1024;

std::unique_ptr<BufferUtil> GZStreamBuffer::open(FileDescriptor &file, const std::string &path) {
    gzFile handle = gzdopen(file.get(), "rb");
    if (!handle)
        return nullptr;
    file.release();
    std::unique_ptr<BufferUtil> reader;
    try {
        reader.reset(new GZStreamBuffer(handle, path));
    } catch (...) {
        // The reader that would own the handle was never made.
        gzclose(handle);
        throw;
    }
    gzbuffer(handle, ZLIB_BUFFER);
    return reader;
}

GZStreamBuffer::GZStreamBuffer(gzFile handle, const std::string &p)
    : in(handle), path(p), block(new unsigned char[BUFFER_SIZE]()) {}

GZStreamBuffer::~GZStreamBuffer() { gzclose(in); }

int GZStreamBuffer::fill() {
    buf = block.get();
    int n = gzread(in, block.get(), BUFFER_SIZE);
    if (n < 0)
        throw ReadException(path);
    if (n == 0) {
        // A truncated gzip stream ends in a short read, not in -1; only the
        // error state tells it from a clean end.
        int err = Z_OK;
        gzerror(in, &err);
        if (err != Z_OK)
            throw ReadException(path);
    }
    return n;
}
