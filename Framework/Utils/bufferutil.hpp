// A byte cursor over a block buffer that refills itself from an input
// stream.  The DIMACS scanner looks at one byte at a time through it.
#ifndef BRANTLE_UTILS_BUFFERUTIL_HPP
#define BRANTLE_UTILS_BUFFERUTIL_HPP

#include <memory>
#include <string>

#include "pyexceptions.hpp"

// A stream that opened but then failed (a corrupt or truncated compressed
// file): the input must not be taken as ending cleanly there.
class ReadException : public BrantleException {
public:
    explicit ReadException(const std::string &path);
    ~ReadException() noexcept override;
    const char *what() const noexcept override;
    std::string msg;
};

class BufferUtil {
public:
    static constexpr int BUFFER_SIZE = 524288;
    // Out of band: every byte value 0..255 is data.
    static constexpr int END_OF_INPUT = -1;

    BufferUtil() = default;
    BufferUtil(const BufferUtil &) = delete;
    BufferUtil &operator=(const BufferUtil &) = delete;
    virtual ~BufferUtil();

    // The current byte, or END_OF_INPUT once the stream is exhausted.
    int operator*() const { return pos < size ? buf[pos] : END_OF_INPUT; }

    // Kept inline and non-virtual: it runs once per input byte, and only
    // the refill at the end of a block needs the stream.
    BufferUtil &operator++() {
        if (++pos >= size)
            refill();
        return *this;
    }

    int position() const { return pos; }

    // The unread bytes of the current block, for scanning loops that run
    // over a whole token with one bounds test per byte.  A token that
    // reaches blockEnd() may go on in the next block: such a loop seeks
    // back to the token's start and reads it byte by byte instead.
    const unsigned char *cursor() const { return buf + pos; }
    const unsigned char *blockEnd() const { return buf + size; }
    // p lies in [cursor(), blockEnd()]; at blockEnd() the next block is read.
    void seek(const unsigned char *p) {
        pos = static_cast<int>(p - buf);
        if (pos >= size)
            refill();
    }

    // Reads the first block; a separate step because it calls the stream.
    void start();

protected:
    // Points buf at the next block and answers its length, 0 at the end of
    // the stream; throws ReadException when the stream fails.
    virtual int fill() = 0;

    const unsigned char *buf = nullptr;
    int pos = 0;
    int size = 0;

private:
    void refill();
    bool exhausted = false;
};

// An open file descriptor, closed unless a stream library takes it over.
class FileDescriptor {
public:
    explicit FileDescriptor(int f) : fd(f) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return fd; }
    int release() {
        int f = fd;
        fd = -1;
        return f;
    }

private:
    int fd;
};

// Opens path (bytes from the file-system path converter): libbz2 for a name
// ending in ".bz2", zlib (gzip or plain bytes) otherwise.  Throws
// FileException when the file cannot be opened or is a directory.
std::unique_ptr<BufferUtil> BufferUtilOpenCompressed(const char *path);

#endif
