#include "platform/librarylog.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace sonavix {

namespace {

// ALSA's lines, in ALSA's own form, into the log.
void alsaline(const char* file, int line, const char* function, int err, const char* fmt, ...) {
  char text[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  if (err != 0)
    std::fprintf(stderr, "ALSA lib %s:%d:(%s) %s: %s\n", file, line, function, text,
                 snd_strerror(err));
  else
    std::fprintf(stderr, "ALSA lib %s:%d:(%s) %s\n", file, line, function, text);
}

bool writeall(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// The filter process: lines from `in` to stderr, the libraries' only when `verbose`; a line longer
// than the buffer goes through in pieces. Ends when every writer has closed the pipe.
[[noreturn]] void filter(int in, bool verbose) {
  // A stop signal meant for the program (Ctrl-C reaches the whole process group) leaves the filter
  // running, to pass on what the program says while it stops.
  signal(SIGINT, SIG_IGN);
  signal(SIGTERM, SIG_IGN);
  signal(SIGHUP, SIG_IGN);
  prctl(PR_SET_NAME, "sonavix-log");
  // Nothing else of the program's: a pipe it writes or reads ends when the program ends.
  if (in != 3) {
    dup2(in, 3);
    in = 3;
  }
  close(0);
  close(1);
  close_range(4, ~0U, 0);
  std::array<char, 8192> buffer;
  std::size_t held = 0;
  for (;;) {
    // A line without its end yet (a progress display) goes on after 50 ms of quiet.
    if (held > 0) {
      pollfd p{in, POLLIN, 0};
      if (poll(&p, 1, 50) == 0) {
        writeall(2, buffer.data(), held);
        held = 0;
        continue;
      }
    }
    const ssize_t r = read(in, buffer.data() + held, buffer.size() - held);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    held += static_cast<std::size_t>(r);
    std::size_t from = 0;
    for (;;) {
      const void* eol = std::memchr(buffer.data() + from, '\n', held - from);
      if (eol == nullptr) break;
      const std::size_t end =
          static_cast<std::size_t>(static_cast<const char*>(eol) - buffer.data()) + 1;
      if (verbose || !librarynoise(buffer.data() + from, end - from))
        writeall(2, buffer.data() + from, end - from);
      from = end;
    }
    if (from == 0 && held == buffer.size()) {  // one line fills the buffer: pass it on as it is
      writeall(2, buffer.data(), held);
      held = 0;
    } else {
      std::memmove(buffer.data(), buffer.data() + from, held - from);
      held -= from;
    }
  }
  if (held > 0) writeall(2, buffer.data(), held);
  _exit(0);
}

}  // namespace

bool librarynoise(const char* line, unsigned long length) {
  const std::string_view s(line, length);
  // PortAudio's failed expressions, ALSA's own lines, JACK's probe of a server that is not there.
  constexpr std::array<std::string_view, 8> marks{"ALSA lib ",
                                                  "' failed in '",
                                                  "Cannot connect to server socket",
                                                  "Cannot connect to server request channel",
                                                  "jack server is not running",
                                                  "JackShmReadWritePtr",
                                                  "Cannot open shm",
                                                  "attempt to connect to server failed"};
  for (const std::string_view m : marks)
    if (s.find(m) != std::string_view::npos) return true;
  return s.starts_with("Expression '");
}

librarylog::librarylog(bool verbose) {
  snd_lib_error_set_handler(alsaline);
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return;
  const pid_t pid = fork();
  if (pid < 0) {
    close(p[0]);
    close(p[1]);
    return;
  }
  if (pid == 0) {
    close(p[1]);
    filter(p[0], verbose);
  }
  close(p[0]);
  dup2(p[1], 2);  // without O_CLOEXEC: the program's own children write to the same stderr
  close(p[1]);
  pid_ = pid;
}

librarylog::~librarylog() {
  if (pid_ <= 0) return;
  std::fflush(stderr);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, 2);  // the pipe's last writer in this process closes: the filter sees the end
    close(null);
  }
  waitpid(pid_, nullptr, 0);
}

}  // namespace sonavix
