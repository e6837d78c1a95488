// The drum key, read from a terminal: one key, taken as soon as it is
// pressed, without echo. The terminal is switched for that one read and
// put back as it was before anything else happens.
//
// The key is read with read(2) from the terminal itself, beside stdin's
// buffer: whatever stdio already holds of the last answer's line stays
// there and is never taken as the key.
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "program.h"

namespace {

// How long the bytes of one key may lie apart: an escape sequence or a
// multi-byte character arrives in one burst, a person's next key does not.
constexpr int burstms = 50;

// One byte; false at end of input, hang-up or a read error.
bool readbyte(int fd, unsigned char *b) {
  for (;;) {
    ssize_t n = read(fd, b, 1);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {  // a non-blocking descriptor
      pollfd p = {fd, POLLIN, 0};
      poll(&p, 1, -1);
      continue;
    }
    return false;
  }
}

// True when another byte is there within the burst window.
bool follows(int fd) {
  pollfd p = {fd, POLLIN, 0};
  int r;
  do r = poll(&p, 1, burstms);
  while (r < 0 && errno == EINTR);
  return r > 0;
}

// The rest of the key whose first byte is b, consumed so that none of it is
// left in the terminal for the shell to read after we exit. An escape
// sequence (cursor and function keys) yields no character and reads as 0;
// a lone Escape is 27. A UTF-8 character reads as its first byte, as it
// would from a pipe; on a one-byte terminal no continuation follows and the
// window merely passes.
int finishkey(int fd, unsigned char b) {
  unsigned char rest;
  if (b == 27) {
    if (!follows(fd)) return 27;
    while (follows(fd) && readbyte(fd, &rest)) {
    }
    return 0;
  }
  int tail = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
  while (tail-- > 0 && follows(fd) && readbyte(fd, &rest)) {
  }
  return b;
}

// The signal the terminal would have sent for this byte, or 0. Signal
// generation is off during the read, so the special characters arrive as
// bytes; they count only if the terminal was generating signals before.
int signalof(const termios &saved, unsigned char b) {
  if (!(saved.c_lflag & ISIG)) return 0;
  const struct { int cc, sig; } keys[] = {{VINTR, SIGINT}, {VQUIT, SIGQUIT}, {VSUSP, SIGTSTP}};
  for (const auto &k : keys)
    if (saved.c_cc[k.cc] != _POSIX_VDISABLE && saved.c_cc[k.cc] == b) return k.sig;
  return 0;
}

// Non-canonical, no echo, no signals, Enter as 13, and none of the
// implementation's extra input processing (IEXTEN), so that every other key
// arrives as it is. False, with the terminal left as it was, if it did not
// take all of that: tcsetattr succeeds when any one change was made.
bool rawmode(int fd, const termios &saved) {
  termios raw = saved;
  raw.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_iflag &= ~tcflag_t(ICRNL | INLCR | IGNCR);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  termios now;
  if (tcsetattr(fd, TCSANOW, &raw) == 0 && tcgetattr(fd, &now) == 0 &&
      !(now.c_lflag & (ICANON | ECHO | ISIG)) && !(now.c_iflag & (ICRNL | INLCR | IGNCR)) &&
      now.c_cc[VMIN] == 1 && now.c_cc[VTIME] == 0)
    return true;
  tcsetattr(fd, TCSANOW, &saved);
  return false;
}

}  // namespace

// Reads one key from the terminal fd into *key, EOF when the terminal hung
// up or the read failed. False when the terminal can't be switched, so
// that the caller reads the line-based way instead. TCSANOW throughout: a
// key typed ahead is kept, not flushed.
bool terminalkey(int fd, int *key) {
  for (;;) {
    termios saved;
    if (tcgetattr(fd, &saved) != 0 || !rawmode(fd, saved)) return false;
    unsigned char b;
    bool got = readbyte(fd, &b);
    int sig = got ? signalof(saved, b) : 0;
    if (got && sig == 0) *key = finishkey(fd, b);
    tcsetattr(fd, TCSANOW, &saved);
    if (!got) {
      *key = EOF;
      return true;
    }
    if (sig == 0) return true;
    // With the default disposition this ends the program (SIGINT, SIGQUIT)
    // or stops it until it is continued (SIGTSTP). If the signal is
    // ignored, nothing happens, as at the other questions: read again.
    std::raise(sig);
  }
}
