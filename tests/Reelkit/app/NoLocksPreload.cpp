// Preloaded into the real program (LD_PRELOAD), it makes flock(2) fail with
// ENOLCK on every file under the folder that REELKIT_TEST_NO_LOCKS_UNDER
// names: a drive that keeps no locks, as a network home without its lock
// service does. Every other file locks as usual.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int flock(int fd, int operation) {
    using Real = int (*)(int, int);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "flock"));
    const char* under = std::getenv("REELKIT_TEST_NO_LOCKS_UNDER");
    if (under && *under) {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        char target[4096];
        const ssize_t length = ::readlink(link, target, sizeof target - 1);
        const std::size_t prefix = std::strlen(under);
        if (length > 0) {
            target[length] = '\0';
            if (std::strncmp(target, under, prefix) == 0 && (target[prefix] == '/' || target[prefix] == '\0')) {
                errno = ENOLCK;
                return -1;
            }
        }
    }
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    return real(fd, operation);
}
