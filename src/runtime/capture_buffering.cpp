// Buffering modes on the capture layer's streams.
//
// The capture streams stay unbuffered whatever mode a test sets: one stdout serves every test of
// the run, so bytes left in a stream's buffer would be written out later by whichever thread
// flushes it, into another test's output or past the end of the report. These definitions, in
// the executable, take precedence over the C library's (and a sanitizer runtime's interceptors);
// a call on the capture streams checks the mode and keeps the stream as it is, a call on any other
// stream goes to the C library. capture.cpp calls make_unbuffered() from this file, so that the
// linker takes these definitions from the archive whatever else defines the names.

#include <cerrno>
#include <cstdio>

#include "runtime/capture.hpp"

extern "C" int _IO_setvbuf(FILE* stream, char* buf, int mode, size_t size);

namespace {

int set_buffering(FILE* stream, char* buf, int mode, size_t size) {
    if (orbatest::runtime::capture_stream_fd(stream) != 0) {
        if (mode != _IOFBF && mode != _IOLBF && mode != _IONBF) {
            errno = EINVAL;
            return EOF;
        }
        return 0;
    }
    return _IO_setvbuf(stream, buf, mode, size);
}

} // namespace

namespace orbatest::runtime {

void make_unbuffered(FILE* stream) { (void)_IO_setvbuf(stream, nullptr, _IONBF, 0); }

} // namespace orbatest::runtime

extern "C" {

__attribute__((visibility("default"))) int setvbuf(FILE* __restrict stream, char* __restrict buf,
                                                   int mode, size_t size) noexcept {
    return set_buffering(stream, buf, mode, size);
}

__attribute__((visibility("default"))) void setbuf(FILE* __restrict stream,
                                                   char* __restrict buf) noexcept {
    (void)set_buffering(stream, buf, buf != nullptr ? _IOFBF : _IONBF, BUFSIZ);
}

__attribute__((visibility("default"))) void setbuffer(FILE* __restrict stream, char* __restrict buf,
                                                      size_t size) noexcept {
    (void)set_buffering(stream, buf, buf != nullptr ? _IOFBF : _IONBF, size);
}

__attribute__((visibility("default"))) void setlinebuf(FILE* stream) noexcept {
    (void)set_buffering(stream, nullptr, _IOLBF, 0);
}

} // extern "C"
