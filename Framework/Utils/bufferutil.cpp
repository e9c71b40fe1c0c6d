#include "bufferutil.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "bz2streambuffer.hpp"
#include "gzstreambuffer.hpp"

ReadException::ReadException(const std::string &path) : msg("Could not read file: " + path) {}
ReadException::~ReadException() noexcept {}
const char *ReadException::what() const noexcept { return msg.c_str(); }

BufferUtil::~BufferUtil() {}

FileDescriptor::~FileDescriptor() {
    if (fd >= 0)
        close(fd);
}

void BufferUtil::start() {
    pos = 0;
    size = fill();
    exhausted = size <= 0;
}

void BufferUtil::refill() {
    pos = 0;
    size = 0;
    // Once a stream has reported its end it is not asked again: a second
    // read past the end of a bzip2 stream is an error of its own.
    if (exhausted)
        return;
    size = fill();
    exhausted = size <= 0;
}

namespace {

bool names_bzip2(const char *path) {
    size_t n = std::strlen(path);
    return n > 3 && std::memcmp(path + n - 4, ".bz2", 4) == 0;
}

}  // namespace

std::unique_ptr<BufferUtil> BufferUtilOpenCompressed(const char *path) {
    // A directory opens, but every read of it fails; refuse it here, on
    // the descriptor we read from, so it reads as "cannot open".
    FileDescriptor file(open(path, O_RDONLY | O_CLOEXEC));
    struct stat info;
    if (file.get() < 0 || fstat(file.get(), &info) != 0 || S_ISDIR(info.st_mode))
        throw FileException(path);

    std::unique_ptr<BufferUtil> reader;
    if (names_bzip2(path))
        reader = BZ2StreamBuffer::open(file, path);
    else
        reader = GZStreamBuffer::open(file, path);
    if (!reader)
        throw FileException(path);
    reader->start();
    return reader;
}
