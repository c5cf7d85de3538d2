#include "SingleInstance.h"

#include "AppFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace velmora {

SingleInstance::SingleInstance(const std::string& lockPath) {
    int fd = OpenAppFile(lockPath, O_RDWR | O_CREAT, FileKind::Private);
    if (fd < 0 && errno == EACCES) {
        // A lock file another user created: the lock is taken on a descriptor for reading
        // as well, so whoever may read the file may start the console.
        fd = OpenAppFile(lockPath, O_RDONLY, FileKind::Private);
    }
    if (fd < 0) {
        return;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

SingleInstance::~SingleInstance() {
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
}

} // namespace velmora
