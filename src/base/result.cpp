/*
 * Translates errno values and GLib's GError into the program's Error, each with a coarse
 * ErrorKind. A code that no case names becomes ErrorKind::Other, and the message text is then what
 * tells such failures apart. The errno path also keeps the number in os_code, while the GError
 * path leaves that field 0.
 */
#include "base/result.h"

#include <cerrno>
#include <cstring>

namespace tessarin::base {

ErrorKind kind_from_errno(int err) {
    switch (err) {
        case ENOENT: return ErrorKind::NotFound;
        case EACCES:
        case EPERM: return ErrorKind::PermissionDenied;
        case EEXIST: return ErrorKind::AlreadyExists;
        case EISDIR: return ErrorKind::IsDirectory;
        case ENOTDIR: return ErrorKind::NotDirectory;
        case ENOSPC:
        case EDQUOT: return ErrorKind::NoSpace;
        case EROFS: return ErrorKind::ReadOnly;
        case EINTR: return ErrorKind::Interrupted;
        case EILSEQ: return ErrorKind::InvalidData;
        // On Linux EOPNOTSUPP has this same value, so it lands here too and a second case for it
        // would not compile.
        case ENOTSUP: return ErrorKind::Unsupported;
        default: return ErrorKind::Other;
    }
}

Error error_from_errno(int err) {
    char buf[256];
    // GNU strerror_r returns the text, which may not be in buf.
    const char* text = strerror_r(err, buf, sizeof buf);
    // The text may point into buf, so Error's own string has to copy it before this function
    // returns.
    Error e{kind_from_errno(err), text};
    // Keeps apart what the kind merges: ENOSPC and EDQUOT both give NoSpace but differ here.
    e.os_code = err;
    return e;
}

Error error_from_gerror(const GError* error) {
    if (!error) return Error{ErrorKind::Other, "unknown error"};
    ErrorKind kind = ErrorKind::Other;
    // Codes are numbered separately in each domain, so the domain must be matched before the code
    // means anything. An error from another domain stays Other with its message.
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
            case G_IO_ERROR_NOT_FOUND: kind = ErrorKind::NotFound; break;
            case G_IO_ERROR_PERMISSION_DENIED: kind = ErrorKind::PermissionDenied; break;
            case G_IO_ERROR_EXISTS: kind = ErrorKind::AlreadyExists; break;
            case G_IO_ERROR_IS_DIRECTORY: kind = ErrorKind::IsDirectory; break;
            case G_IO_ERROR_NOT_DIRECTORY: kind = ErrorKind::NotDirectory; break;
            case G_IO_ERROR_NO_SPACE: kind = ErrorKind::NoSpace; break;
            case G_IO_ERROR_READ_ONLY: kind = ErrorKind::ReadOnly; break;
            case G_IO_ERROR_CANCELLED: kind = ErrorKind::Cancelled; break;
            case G_IO_ERROR_NOT_SUPPORTED: kind = ErrorKind::Unsupported; break;
            case G_IO_ERROR_INVALID_DATA: kind = ErrorKind::InvalidData; break;
            default: break;
        }
    } else if (error->domain == G_FILE_ERROR) {
        switch (error->code) {
            case G_FILE_ERROR_NOENT: kind = ErrorKind::NotFound; break;
            case G_FILE_ERROR_ACCES:
            case G_FILE_ERROR_PERM: kind = ErrorKind::PermissionDenied; break;
            case G_FILE_ERROR_EXIST: kind = ErrorKind::AlreadyExists; break;
            case G_FILE_ERROR_ISDIR: kind = ErrorKind::IsDirectory; break;
            case G_FILE_ERROR_NOTDIR: kind = ErrorKind::NotDirectory; break;
            case G_FILE_ERROR_NOSPC: kind = ErrorKind::NoSpace; break;
            case G_FILE_ERROR_ROFS: kind = ErrorKind::ReadOnly; break;
            case G_FILE_ERROR_INTR: kind = ErrorKind::Interrupted; break;
            default: break;
        }
    }
    // A std::string cannot be built from a null pointer, so a missing message becomes empty text.
    return Error{kind, error->message ? error->message : ""};
}

}  // namespace tessarin::base
