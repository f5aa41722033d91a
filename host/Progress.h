// A progress bar on stderr, drawn only when stderr is a terminal and not asked to be quiet.
#pragma once

#include <cstddef>

namespace host {

// "\r[#####.....]  42%" on stderr. Main thread.
class ProgressBar {
 public:
  ProgressBar(std::size_t total, bool enabled);  // total: the count update() reaches at the end (frames)
  ~ProgressBar();                                // ends the line if anything was drawn
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void update(std::size_t done);  // redraws at most every percent

 private:
  std::size_t total;
  bool enabled;
  int lastPercent = -1;
};

}  // namespace host
