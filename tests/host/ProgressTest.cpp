// The progress bar, with stderr swapped for a pseudo-terminal or a pipe for the length of a test.
#include <Progress.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Points stderr at another descriptor until destroyed.
class StderrTo {
 public:
  // The duplicate must be taken before dup2 replaces descriptor 2, as the destructor restores
  // stderr from it.
  explicit StderrTo(int fd) : saved(::dup(STDERR_FILENO)) { ::dup2(fd, STDERR_FILENO); }
  ~StderrTo() {
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
  }
  StderrTo(const StderrTo&) = delete;
  StderrTo& operator=(const StderrTo&) = delete;

 private:
  int saved;
};

// Everything readable now on a non-blocking descriptor.
std::string drain(int fd) {
  std::string text;
  char buffer[4096];
  // On an empty non-blocking descriptor read returns -1, and at end of file 0; either ends the
  // loop.
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

class ProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling terminal.
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    termios raw{};
    ::tcgetattr(terminal, &raw);
    ::cfmakeraw(&raw);  // no newline translation: the bytes arrive as written
    ::tcsetattr(terminal, TCSANOW, &raw);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
  }
  void TearDown() override {
    ::close(terminal);
    ::close(master);
  }
  int master = -1;
  int terminal = -1;
};

TEST_F(ProgressTest, DrawsOnceForEachPercentAndEndsTheLine) {
  std::string output;
  {
    StderrTo redirect(terminal);
    // Declared after the redirect, so the bar is destroyed first, while stderr still points at the
    // terminal.
    host::ProgressBar bar(2000, true);
    for (std::size_t done = 0; done <= 2000; ++done) {
      bar.update(done);
      // Emptied after every update: 101 draws of 48 bytes are 4848, which could fill the
      // terminal's buffer and block the write.
      output += drain(master);
    }
  }
  output += drain(master);
  std::size_t draws = 0;
  for (std::size_t at = output.find('\r'); at != std::string::npos; at = output.find('\r', at + 1)) ++draws;
  // 2001 updates, 20 to a percent, give one draw for each value from 0 to 100, both included.
  EXPECT_EQ(draws, 101u);
  // At 50% half of the 40 cells are filled, and the number is padded to three places after a
  // space.
  const std::string bar = std::string("[") + std::string(20, '#') + std::string(20, '.') + "]  50%";
  EXPECT_NE(output.find("\r" + bar + "\r"), std::string::npos);
  // A shorter output would make the subtraction below wrap around and substr throw.
  ASSERT_GE(output.size(), 7u);
  EXPECT_EQ(output.substr(output.size() - 7), "] 100%\n");
  EXPECT_EQ(output.substr(0, 3), "\r[.");
}

TEST_F(ProgressTest, QuietDrawsNothing) {
  {
    StderrTo redirect(terminal);
    host::ProgressBar bar(100, false);
    for (std::size_t done = 0; done <= 100; ++done) bar.update(done);
  }
  EXPECT_EQ(drain(master), "");
}

TEST_F(ProgressTest, DrawsNothingWhenStderrIsNotATerminal) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  ::fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);
  {
    StderrTo redirect(pipeEnds[1]);
    host::ProgressBar bar(100, true);
    for (std::size_t done = 0; done <= 100; ++done) bar.update(done);
  }
  // The write end is still open here, so without O_NONBLOCK this read would wait forever on an
  // empty pipe.
  EXPECT_EQ(drain(pipeEnds[0]), "");
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
}

}  // namespace
