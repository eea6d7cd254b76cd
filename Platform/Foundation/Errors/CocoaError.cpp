/*
 * Turns failures of file work into errors that carry a code, a path, an errno value and a readable
 * sentence. Code that has an errno goes through fromErrno(), which picks the code by the kind of
 * access; code that knows the failure itself, such as a failed lock, uses the constructor. Both
 * end in describe(), which composes the message once, at construction.
 */
#include "Platform/Foundation/Errors/CocoaError.hpp"

#include <cerrno>
#include <cstring>

namespace Foundation {
namespace {

// Without a path each case uses a sentence that names no file. The switch has no default, so a new
// code needs its own case here; otherwise its message would lack the main sentence.
std::string describe(CocoaError::Code code, const std::optional<std::string>& path, int underlyingErrno) {
    std::string subject = path ? "\"" + *path + "\"" : std::string();
    std::string text;
    switch (code) {
    case CocoaError::Code::fileNoSuchFile:
    case CocoaError::Code::fileReadNoSuchFile:
        text = path ? "The file " + subject + " doesn't exist." : "The file doesn't exist.";
        break;
    case CocoaError::Code::fileLocking:
        text = path ? "The file " + subject + " couldn't be locked." : "The file couldn't be locked.";
        break;
    case CocoaError::Code::fileReadNoPermission:
        text = path ? "You don't have permission to read the file " + subject + "."
                    : "You don't have permission to read the file.";
        break;
    case CocoaError::Code::fileReadInvalidFileName:
    case CocoaError::Code::fileWriteInvalidFileName:
        text = path ? "The file name " + subject + " is invalid." : "The file name is invalid.";
        break;
    case CocoaError::Code::fileReadCorruptFile:
        text = path ? "The file " + subject + " isn't in the correct format."
                    : "The file isn't in the correct format.";
        break;
    case CocoaError::Code::fileReadInapplicableStringEncoding:
        text = path ? "The file " + subject + " couldn't be opened because its text encoding isn't supported."
                    : "The file couldn't be opened because its text encoding isn't supported.";
        break;
    case CocoaError::Code::fileWriteNoPermission:
        text = path ? "You don't have permission to save the file " + subject + "."
                    : "You don't have permission to save the file.";
        break;
    case CocoaError::Code::fileWriteFileExists:
        text = path ? "The file " + subject + " already exists." : "The file already exists.";
        break;
    case CocoaError::Code::fileWriteOutOfSpace:
        text = path ? "There isn't enough space to save the file " + subject + "."
                    : "There isn't enough space to save the file.";
        break;
    case CocoaError::Code::fileWriteVolumeReadOnly:
        text = path ? "The volume holding " + subject + " is read-only." : "The volume is read-only.";
        break;
    case CocoaError::Code::executableNotLoadable:
        text = path ? "The program " + subject + " couldn't be started." : "The program couldn't be started.";
        break;
    case CocoaError::Code::fileWriteUnknown:
        text = path ? "The file " + subject + " couldn't be saved." : "The file couldn't be saved.";
        break;
    case CocoaError::Code::fileReadUnknown:
        text = path ? "The file " + subject + " couldn't be opened." : "The file couldn't be opened.";
        break;
    }
    // Zero means no system error is known. Otherwise the system's reason follows the sentence:
    // fileReadNoPermission with "/a" and EACCES ends in 'read the file "/a". (Permission denied)'.
    if (underlyingErrno != 0) {
        text += " (";
        text += std::strerror(underlyingErrno);
        text += ")";
    }
    return text;
}

} // namespace

// The base class is initialized before the members, so describe() reads the path before it is
// moved into path_.
CocoaError::CocoaError(Code code, std::optional<std::string> path, int underlyingErrno)
    : Error(describe(code, path, underlyingErrno)), code_(code), path_(std::move(path)),
      underlyingErrno_(underlyingErrno) {
}

// The writing flag selects between the read and write variants of a code. Removing a file or
// opening a folder to lock it counts as writing in DefaultsDomain.
CocoaError CocoaError::fromErrno(int error, std::optional<std::string> path, bool writing) {
    // The starting value stands for any errno without a case below, such as EIO.
    Code code = writing ? Code::fileWriteUnknown : Code::fileReadUnknown;
    switch (error) {
    case ENOENT:
    // ENOTDIR means that a part of the path isn't a directory, so the file can't exist there
    // either.
    case ENOTDIR:
        code = writing ? Code::fileNoSuchFile : Code::fileReadNoSuchFile;
        break;
    case EACCES:
    case EPERM:
        code = writing ? Code::fileWriteNoPermission : Code::fileReadNoPermission;
        break;
    case EEXIST:
    // A directory that still has entries is reported like an existing file, whichever way the flag
    // is set.
    case ENOTEMPTY:
        code = Code::fileWriteFileExists;
        break;
    case ENOSPC:
    // An exhausted quota looks the same to the user as a full disk, so both share one code.
    case EDQUOT:
        code = Code::fileWriteOutOfSpace;
        break;
    case EROFS:
        code = Code::fileWriteVolumeReadOnly;
        break;
    case ENAMETOOLONG:
        code = writing ? Code::fileWriteInvalidFileName : Code::fileReadInvalidFileName;
        break;
    default:
        break;
    }
    // The errno is kept even when it maps to a precise code, so the message and the error object
    // still show the exact cause.
    return CocoaError(code, std::move(path), error);
}

} // namespace Foundation
