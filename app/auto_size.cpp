// The picture's size chosen from the frame times. See auto_size.h.
#include "auto_size.h"

#include <algorithm>
#include <cmath>

namespace {

// Keep these ascending, since the binary searches below rely on it, and divisible by 3, so that
// the 4:3 width is whole.
constexpr int kHeights[] = {480, 600, 720, 768, 900, 1080, 1200, 1440, 1536, 1800, 2160, 2400, 2880, 4320, 5760};

// Nearest-rank percentile of the samples from `from_ms` on: 10 samples give rank 10, the slowest;
// 30 give rank 29. No samples give 0, which never counts as late.
double p95(const std::vector<AutoSizeState::Sample>& samples, double from_ms) {
  std::vector<double> ms;
  for (const AutoSizeState::Sample& s : samples)
    if (s.now_ms >= from_ms) ms.push_back(s.frame_ms);
  if (ms.empty()) return 0;
  std::sort(ms.begin(), ms.end());
  const size_t rank = static_cast<size_t>(std::ceil(0.95 * static_cast<double>(ms.size())));
  return ms[std::clamp<size_t>(rank, 1, ms.size()) - 1];
}

// Old samples are dropped because they measured another pixel count.
int change(AutoSizeState& s, int height, double now_ms) {
  s.height = height;
  s.since_ms = now_ms;
  s.skip = AUTO_SIZE_SKIP_FRAMES;
  s.recent.clear();
  return height;
}

// One step down from the present size, remembered as a ceiling.
int step_down(AutoSizeState& s, const std::vector<int>& steps, double now_ms) {
  const auto at = std::lower_bound(steps.begin(), steps.end(), s.height);
  if (at == steps.begin()) return s.height;
  // Coming down again from the same ceiling doubles the hold: 10 s, 20 s, up to 160 s. Another
  // size starts again at 10 s.
  s.hold_ms = s.ceiling == s.height ? std::min(s.hold_ms * 2, 16 * AUTO_SIZE_HOLD_MS) : AUTO_SIZE_HOLD_MS;
  s.ceiling = s.height;
  s.ceiling_until_ms = now_ms + s.hold_ms;
  return change(s, *(at - 1), now_ms);
}

}  // namespace

std::vector<int> AutoSizeHeights(int native_height) {
  std::vector<int> steps;
  for (int h : kHeights)
    if (h < native_height) steps.push_back(h);
  // The native height ends the list even between steps: 1000 gives 480, 600, 720, 768, 900, 1000;
  // 400 gives only 480.
  steps.push_back(std::max(native_height, kHeights[0]));
  return steps;
}

int AutoSizeFrame(AutoSizeState& s, double now_ms, double frame_ms, int native_height) {
  const std::vector<int> steps = AutoSizeHeights(native_height);
  if (s.since_ms < 0) s.since_ms = now_ms;
  if (s.height > steps.back()) return change(s, steps.back(), now_ms);
  // Tested before the count drops, so exactly three frames are left out after a change.
  if (frame_ms > 0 && s.skip == 0) s.recent.push_back({now_ms, frame_ms});
  if (s.skip > 0) --s.skip;
  std::erase_if(s.recent, [&](const AutoSizeState::Sample& r) { return r.now_ms < now_ms - AUTO_SIZE_SPAN_MS; });

  // Below 800 x 600 only when a whole second was measured there and its
  // last half is late too: not for a burst (the first frames of a time
  // window, new shaders) that is over.
  const bool long_enough = s.height > 600 || (!s.recent.empty() && s.recent.front().now_ms <= now_ms - 1000.0 &&
                                              p95(s.recent, now_ms - 500.0) > AUTO_SIZE_BUDGET_MS);
  if (s.recent.size() >= AUTO_SIZE_DOWN_FRAMES && long_enough &&
      p95(s.recent, now_ms - 1000.0) > AUTO_SIZE_BUDGET_MS)
    return step_down(s, steps, now_ms);

  const auto next = std::upper_bound(steps.begin(), steps.end(), s.height);
  if (next == steps.end() || now_ms - s.since_ms < AUTO_SIZE_SPAN_MS) return s.height;
  // The oldest sample must be at least 1.5 s old, so time passed without measured frames does not
  // justify a larger size.
  if (s.recent.empty() || s.recent.front().now_ms > now_ms - 0.75 * AUTO_SIZE_SPAN_MS) return s.height;
  if (*next == s.ceiling && now_ms < s.ceiling_until_ms) return s.height;
  // From 600 to 720 the share is 1.44, so the p95 must be under 15 / 1.44, about 10.4 ms.
  const double share = static_cast<double>(*next) * *next / (static_cast<double>(s.height) * s.height);
  if (p95(s.recent, 0) * share < 0.9 * AUTO_SIZE_BUDGET_MS) return change(s, *next, now_ms);
  return s.height;
}
