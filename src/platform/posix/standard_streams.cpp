#include "platform/posix/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

namespace quorvel::posix {

void ensure_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1) continue;
        const int opened = ::open("/dev/null", O_RDWR);  // takes the lowest free number: this one
        if (opened > 2) ::close(opened);
    }
}

}  // namespace quorvel::posix
