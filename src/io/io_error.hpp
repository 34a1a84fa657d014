#pragma once
// I/O errors as values: every write, flush and file operation of the harness returns one.

#include <string>

#include "result.hpp"

namespace orbatest::io {

// The broad class of an I/O error, derived from errno for operating-system errors.
enum class ErrorKind {
    NotFound,
    PermissionDenied,
    BrokenPipe,
    AlreadyExists,
    WouldBlock,
    InvalidInput,
    InvalidData,
    TimedOut,
    WriteZero,
    Interrupted,
    UnexpectedEof,
    StorageFull,
    IsADirectory,
    NotADirectory,
    OutOfMemory,
    Unsupported,
    Other,
};

// The name of a kind as shown in diagnostics ("NotFound", "BrokenPipe", ...).
const char* kind_name(ErrorKind kind);

// An I/O error: an operating-system error (errno) or a custom one with a message.
struct IoError {
    ErrorKind kind = ErrorKind::Other;
    int os_code = 0;     // errno; 0 for custom errors
    std::string message; // custom message; empty for operating-system errors

    // An operating-system error from an errno value.
    static IoError from_errno(int code);
    // A custom error of the given kind.
    static IoError custom(ErrorKind kind, std::string message);

    // Diagnostic form: "BrokenPipe (os error 32): Broken pipe" for operating-system errors,
    // "WriteZero: failed to write whole buffer" for custom ones.
    std::string to_string() const;
};

template <class T> using IoResult = Result<T, IoError>;

} // namespace orbatest::io
