/*
 * Draws a progress bar by rewriting one terminal line, and only when the whole percentage changes.
 * The last percentage drawn also tells the destructor whether there is a line to end.
 */
#include "Progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace host {
namespace {

constexpr int kWidth = 40;  // characters between the brackets

}  // namespace

ProgressBar::ProgressBar(std::size_t totalFrames, bool enable)
    : total(totalFrames), enabled(enable && ::isatty(STDERR_FILENO) == 1) {}

ProgressBar::~ProgressBar() {
  if (lastPercent < 0) return;
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

void ProgressBar::update(std::size_t done) {
  if (!enabled) return;
  // Capped at 100 if done overshoots; a total of zero counts as finished, which avoids dividing by
  // it.
  const int percent = total == 0 ? 100 : static_cast<int>(std::min<std::size_t>(done, total) * 100 / total);
  if (percent == lastPercent) return;
  lastPercent = percent;
  char line[kWidth + 16];
  // Rounds down: 42 percent fills 16 of 40 cells.
  const int filled = percent * kWidth / 100;
  int pos = 0;
  line[pos++] = '\r';
  line[pos++] = '[';
  for (int i = 0; i < kWidth; ++i) line[pos++] = i < filled ? '#' : '.';
  std::snprintf(line + pos, sizeof line - static_cast<std::size_t>(pos), "] %3d%%", percent);
  std::fputs(line, stderr);
  std::fflush(stderr);
}

}  // namespace host
