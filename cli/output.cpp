// SPDX-License-Identifier: MIT
#include "output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>

namespace ravelind {

int WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written > 0) {
      data.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    // A write of zero bytes for a non-empty buffer makes no progress, so it is reported as ENOSPC
    // rather than retried forever.
    if (written == 0) return ENOSPC;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    pollfd writable{fd, POLLOUT, 0};
    // Waits with no timeout; a poll interrupted by a signal just leads back to the next write.
    if (::poll(&writable, 1, -1) < 0 && errno != EINTR) return errno;
    if (writable.revents & POLLNVAL) return EBADF;
    // POLLERR and POLLHUP: the next write says what went wrong.
  }
  return 0;
}

const char* ErrorText(int error) {
  // The static's initializer runs setlocale only on the first call; later calls go straight to
  // strerror.
  static const char* const locale = std::setlocale(LC_ALL, "");
  static_cast<void>(locale);
  return std::strerror(error);
}

}  // namespace ravelind
