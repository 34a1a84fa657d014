// Wide C stdio on the capture layer's streams.
//
// A glibc stream is either byte- or wide-oriented, and the first call decides for the whole
// process; the capture streams are byte streams so that printf keeps working. Wide calls are
// therefore defined here, in the executable, where they take precedence over the C library's:
// on the capture streams they format the text, encode it as UTF-8 and route it like printf's
// bytes; on any other stream they format and hand the characters to the stream itself.

// These definitions must not collide with the inline wrappers of fortified headers.
#undef _FORTIFY_SOURCE

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <pthread.h>
#include <string>

#include "runtime/capture.hpp"

namespace {

using orbatest::runtime::capture_stream_fd;

// Formats into `out` and returns the number of wide characters, or -1 when the format fails.
int format_wide(std::wstring& out, const wchar_t* format, va_list args) {
    wchar_t local[256];
    va_list copy;
    va_copy(copy, args);
    int n = std::vswprintf(local, sizeof local / sizeof local[0], format, copy);
    va_end(copy);
    if (n >= 0) {
        out.assign(local, static_cast<std::size_t>(n));
        return n;
    }
    // vswprintf fails both for a short buffer and for an encoding error; grow up to a bound.
    for (std::size_t size = 4096; size <= (std::size_t{1} << 22); size *= 4) {
        out.resize(size);
        va_copy(copy, args);
        n = std::vswprintf(out.data(), size, format, copy);
        va_end(copy);
        if (n >= 0) {
            out.resize(static_cast<std::size_t>(n));
            return n;
        }
    }
    out.clear();
    return -1;
}

bool put_wide(FILE* stream, const wchar_t* text, std::size_t n) {
    if (int fd = capture_stream_fd(stream)) {
        ::pthread_testcancel(); // as the C library's write(2) would be

        std::string bytes;
        orbatest::runtime::append_utf8(bytes, text, n);
        ::flockfile(stream);
        orbatest::runtime::route_test_output(fd, bytes);
        ::funlockfile(stream);
        return true;
    }
    return orbatest::runtime::write_wide_to_stream(stream, text, n);
}

int print_wide(FILE* stream, const wchar_t* format, va_list args) {
    std::wstring text;
    int n = format_wide(text, format, args);
    if (n < 0) return -1;
    return put_wide(stream, text.data(), text.size()) ? n : -1;
}

} // namespace

extern "C" {

int vfwprintf(FILE* stream, const wchar_t* format, va_list args) {
    return print_wide(stream, format, args);
}

int vwprintf(const wchar_t* format, va_list args) { return print_wide(stdout, format, args); }

int fwprintf(FILE* stream, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    int n = print_wide(stream, format, args);
    va_end(args);
    return n;
}

int wprintf(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    int n = print_wide(stdout, format, args);
    va_end(args);
    return n;
}

// The fortified entry points that -D_FORTIFY_SOURCE builds call instead of the ones above.
int __vfwprintf_chk(FILE* stream, int, const wchar_t* format, va_list args) {
    return print_wide(stream, format, args);
}

int __vwprintf_chk(int, const wchar_t* format, va_list args) {
    return print_wide(stdout, format, args);
}

int __fwprintf_chk(FILE* stream, int, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    int n = print_wide(stream, format, args);
    va_end(args);
    return n;
}

int __wprintf_chk(int, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    int n = print_wide(stdout, format, args);
    va_end(args);
    return n;
}

wint_t fputwc(wchar_t c, FILE* stream) {
    return put_wide(stream, &c, 1) ? static_cast<wint_t>(c) : WEOF;
}

wint_t putwc(wchar_t c, FILE* stream) { return fputwc(c, stream); }

wint_t putwchar(wchar_t c) { return fputwc(c, stdout); }

int fputws(const wchar_t* text, FILE* stream) {
    return put_wide(stream, text, std::wcslen(text)) ? 1 : -1;
}

} // extern "C"
