#include "bz2streambuffer.hpp"

#include <vector>

// The stream interface (rather than BZ2_bzdopen) keeps the error codes
// apart: the end of the data, corrupt data and data that is no bzip2 at all.
std::unique_ptr<BufferUtil> BZ2StreamBuffer::open(FileDescriptor &file, const std::string &path) {
    FILE *stream = fdopen(file.get(), "rb");
    if (!stream)
        return nullptr;
    file.release();
    int err = BZ_OK;
    BZFILE *handle = BZ2_bzReadOpen(&err, stream, 0, 0, nullptr, 0);
    if (err != BZ_OK) {
        BZ2_bzReadClose(&err, handle);
        fclose(stream);
        return nullptr;
    }
    try {
        return std::unique_ptr<BufferUtil>(new BZ2StreamBuffer(stream, handle, path));
    } catch (...) {
        // The reader that would own both handles was never made.
        BZ2_bzReadClose(&err, handle);
        fclose(stream);
        throw;
    }
}

BZ2StreamBuffer::BZ2StreamBuffer(FILE *f, BZFILE *handle, const std::string &p)
    : file(f), inbz(handle), path(p), block(new unsigned char[BUFFER_SIZE]()) {}

BZ2StreamBuffer::~BZ2StreamBuffer() {
    int err = BZ_OK;
    if (inbz)
        BZ2_bzReadClose(&err, inbz);
    fclose(file);
}

int BZ2StreamBuffer::fill() {
    buf = block.get();
    // A parallel compressor writes several streams one after the other;
    // they are one file's data, so the next stream is opened on the bytes
    // that the last one left over.
    while (!finished) {
        int err = BZ_OK;
        int n = BZ2_bzRead(&err, inbz, block.get(), BUFFER_SIZE);
        if (err == BZ_OK)
            return n;
        if (err != BZ_STREAM_END)
            throw ReadException(path);
        next_stream();
        if (n > 0)
            return n;
    }
    return 0;
}

void BZ2StreamBuffer::next_stream() {
    int err = BZ_OK;
    void *rest = nullptr;
    int rest_size = 0;
    BZ2_bzReadGetUnused(&err, inbz, &rest, &rest_size);
    std::vector<char> carried;
    if (err == BZ_OK && rest_size > 0)
        carried.assign(static_cast<char *>(rest), static_cast<char *>(rest) + rest_size);
    BZ2_bzReadClose(&err, inbz);
    inbz = nullptr;
    if (carried.empty()) {
        int c = fgetc(file);
        if (c == EOF) {
            finished = true;
            return;
        }
        ungetc(c, file);
    }
    inbz = BZ2_bzReadOpen(&err, file, 0, 0, carried.empty() ? nullptr : carried.data(),
                          static_cast<int>(carried.size()));
    if (err != BZ_OK) {
        BZ2_bzReadClose(&err, inbz);
        inbz = nullptr;
        throw ReadException(path);
    }
}
