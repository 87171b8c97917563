/*
 * Maps an error code to one fixed sentence, with codes that call for the same advice sharing a
 * case. What isn't recognised ends at the general sentence on the last line.
 */
#include "platform/PlainFileError.h"

#include <cerrno>

namespace kivo::PlainFileError {

std::string sentence(const std::error_code& error) {
    // The E... constants mean something only in these two categories; another category may use the
    // same number for an unrelated error, so its codes skip the switch.
    if (error.category() == std::generic_category() || error.category() == std::system_category()) {
        switch (error.value()) {
            case EACCES:
            case EPERM:
                return "KIVO isn't allowed to write there. Check the folder's permissions.";
            case ENOSPC:
            case EDQUOT:
                return "The disk is full. Free some space and try again.";
            case EROFS:
                return "The disk is read-only.";
            case ENOENT:
                return "The folder it belongs in is gone.";
            case ENOTDIR:
                return "A file stands where its folder should be.";
            case EISDIR:
                return "A folder stands where the file should be.";
            case EEXIST:
            case ENOTEMPTY:
                return "An item of that name is already there.";
            case ENAMETOOLONG:
                return "The name is too long for this disk.";
            case EIO:
                return "The disk reported an error while writing.";
            case EMFILE:
            case ENFILE:
                return "Too many files are open. Close some windows and try again.";
            case EBUSY:
            case ETXTBSY:
                return "The file is in use.";
            default:
                // Leaves the switch for the general sentence, as does a code of 0, which stands
                // for no error.
                break;
        }
    }
    return "The file system refused the change.";
}

}  // namespace kivo::PlainFileError
