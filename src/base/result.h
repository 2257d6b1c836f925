#pragma once
// Failures are values: every fallible function returns Result<T>.

#include <gio/gio.h>

#include <string>
#include <tl/expected.hpp>

namespace tessarin::base {

// Coarse classification of a failure, enough for callers to tell the user
// what went wrong or to react (for example "file not found" vs "permission").
enum class ErrorKind {
    Other,
    NotFound,
    PermissionDenied,
    AlreadyExists,
    IsDirectory,
    NotDirectory,
    InvalidData,
    NoSpace,
    ReadOnly,
    Interrupted,
    Cancelled,
    Unsupported,
};

struct Error {
    ErrorKind kind = ErrorKind::Other;
    std::string message;
    // The errno value behind the error, 0 when it came from elsewhere.
    int os_code = 0;

    Error() = default;
    Error(ErrorKind k, std::string msg) : kind(k), message(std::move(msg)) {}
    explicit Error(std::string msg) : message(std::move(msg)) {}

    bool operator==(const Error&) const = default;
};

template <typename T>
using Result = tl::expected<T, Error>;

using Status = Result<void>;

inline tl::unexpected<Error> fail(ErrorKind kind, std::string message) {
    return tl::unexpected<Error>(Error{kind, std::move(message)});
}
inline tl::unexpected<Error> fail(std::string message) {
    return tl::unexpected<Error>(Error{ErrorKind::Other, std::move(message)});
}
inline tl::unexpected<Error> fail(Error e) {
    return tl::unexpected<Error>(std::move(e));
}

// The kind for an errno value.
ErrorKind kind_from_errno(int err);
// An error carrying the system's text for errno (strerror).
Error error_from_errno(int err);
// An error whose text is the GError's message; the GError is not freed.
Error error_from_gerror(const GError* error);

}  // namespace tessarin::base
