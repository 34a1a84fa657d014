/*
 * Sorts errno values into error kinds and renders an error as one line of text. An error built
 * from errno keeps its number, a custom one stores 0 with a message, and to_string tells the two
 * apart by that zero alone.
 */
#include "io/io_error.hpp"

#include <cerrno>
#include <cstring>

namespace orbatest::io {
namespace {

// EWOULDBLOCK has no label of its own because on Linux it equals EAGAIN, and a duplicate case
// would not compile. No errno yields InvalidData, WriteZero or UnexpectedEof.
ErrorKind kind_of_errno(int code) {
    switch (code) {
    case ENOENT:
        return ErrorKind::NotFound;
    case EACCES:
    case EPERM:
        return ErrorKind::PermissionDenied;
    case EPIPE:
        return ErrorKind::BrokenPipe;
    case EEXIST:
        return ErrorKind::AlreadyExists;
    case EAGAIN:
        return ErrorKind::WouldBlock;
    case EINVAL:
        return ErrorKind::InvalidInput;
    case ETIMEDOUT:
        return ErrorKind::TimedOut;
    case EINTR:
        return ErrorKind::Interrupted;
    case ENOSPC:
        return ErrorKind::StorageFull;
    case EISDIR:
        return ErrorKind::IsADirectory;
    case ENOTDIR:
        return ErrorKind::NotADirectory;
    case ENOMEM:
        return ErrorKind::OutOfMemory;
    case ENOSYS:
    case EOPNOTSUPP:
        return ErrorKind::Unsupported;
    default:
        // The kind loses detail here, but from_errno still stores the number, so the printed text
        // names the exact cause.
        return ErrorKind::Other;
    }
}

} // namespace

const char* kind_name(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::NotFound:
        return "NotFound";
    case ErrorKind::PermissionDenied:
        return "PermissionDenied";
    case ErrorKind::BrokenPipe:
        return "BrokenPipe";
    case ErrorKind::AlreadyExists:
        return "AlreadyExists";
    case ErrorKind::WouldBlock:
        return "WouldBlock";
    case ErrorKind::InvalidInput:
        return "InvalidInput";
    case ErrorKind::InvalidData:
        return "InvalidData";
    case ErrorKind::TimedOut:
        return "TimedOut";
    case ErrorKind::WriteZero:
        return "WriteZero";
    case ErrorKind::Interrupted:
        return "Interrupted";
    case ErrorKind::UnexpectedEof:
        return "UnexpectedEof";
    case ErrorKind::StorageFull:
        return "StorageFull";
    case ErrorKind::IsADirectory:
        return "IsADirectory";
    case ErrorKind::NotADirectory:
        return "NotADirectory";
    case ErrorKind::OutOfMemory:
        return "OutOfMemory";
    case ErrorKind::Unsupported:
        return "Unsupported";
    case ErrorKind::Other:
        return "Other";
    }
    // Reached only by a value outside the enumerators. With no default label above, the compiler
    // can warn when a new kind lacks a name.
    return "Other";
}

// Expects a nonzero code: 0 would print like a custom error with an empty message, "Other: ".
IoError IoError::from_errno(int code) { return IoError{kind_of_errno(code), code, {}}; }

IoError IoError::custom(ErrorKind kind, std::string message) {
    return IoError{kind, 0, std::move(message)};
}

std::string IoError::to_string() const {
    std::string out = kind_name(kind);
    if (os_code != 0) {
        char buf[256];
        // GNU strerror_r returns the message, which may or may not live in buf.
        const char* text = strerror_r(os_code, buf, sizeof buf);
        // The text is copied into the result while buf is still alive. ENOENT gives "NotFound (os
        // error 2): No such file or directory".
        out += " (os error " + std::to_string(os_code) + "): " + text;
    } else {
        out += ": " + message;
    }
    return out;
}

} // namespace orbatest::io
