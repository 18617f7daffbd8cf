// Single-pass indicator recurrences shared by `ema`/`rsi` (which keep every output) and by the hot
// path of `evaluate` (which keeps only the last one, without allocating). Keeping one recurrence
// guarantees both give bit-identical values. Internal to the market folder.
#pragma once

#include <cstddef>
#include <optional>

namespace kelvoran_trading::market::indicators {

// Exponential moving average seeded with the mean of the first `period` values.
// `value_at(i)` reads the i-th input; `emit(x)` receives each output in order.
template <class ValueAt, class Emit>
void ema_pass(std::size_t count, int period, ValueAt value_at, Emit emit) {
  if (period <= 0 || count < static_cast<std::size_t>(period)) return;
  const auto width = static_cast<std::size_t>(period);
  double sum = 0.0;
  for (std::size_t i = 0; i < width; ++i) sum += value_at(i);
  double current = sum / period;
  emit(current);
  const double k = 2.0 / (period + 1);
  for (std::size_t i = width; i < count; ++i) {
    current = (value_at(i) - current) * k + current;
    emit(current);
  }
}

inline double rsi_value(double average_gain, double average_loss) {
  if (average_loss == 0.0) return 100.0;
  return 100.0 - 100.0 / (1.0 + average_gain / average_loss);
}

// Wilder's RSI: seed averages over the first `period` changes, then smoothing.
template <class ValueAt, class Emit>
void rsi_pass(std::size_t count, int period, ValueAt value_at, Emit emit) {
  if (period <= 0 || count <= static_cast<std::size_t>(period)) return;
  const auto width = static_cast<std::size_t>(period);
  double gain_sum = 0.0;
  double loss_sum = 0.0;
  for (std::size_t i = 1; i <= width; ++i) {
    const double change = value_at(i) - value_at(i - 1);
    gain_sum += change > 0.0 ? change : 0.0;
    loss_sum += change < 0.0 ? -change : 0.0;
  }
  double average_gain = gain_sum / period;
  double average_loss = loss_sum / period;
  emit(rsi_value(average_gain, average_loss));
  for (std::size_t i = width + 1; i < count; ++i) {
    const double change = value_at(i) - value_at(i - 1);
    const double gain = change > 0.0 ? change : 0.0;
    const double loss = change < 0.0 ? -change : 0.0;
    average_gain = (average_gain * (period - 1) + gain) / period;
    average_loss = (average_loss * (period - 1) + loss) / period;
    emit(rsi_value(average_gain, average_loss));
  }
}

// The last output of each pass, absent when it produced none.
template <class ValueAt>
std::optional<double> last_ema(std::size_t count, int period, ValueAt value_at) {
  std::optional<double> last;
  ema_pass(count, period, value_at, [&last](double value) { last = value; });
  return last;
}

template <class ValueAt>
std::optional<double> last_rsi(std::size_t count, int period, ValueAt value_at) {
  std::optional<double> last;
  rsi_pass(count, period, value_at, [&last](double value) { last = value; });
  return last;
}

}  // namespace kelvoran_trading::market::indicators
