// Single-pass indicator recurrences behind `ema`/`rsi` (which keep every output) and the hot path of
// `evaluate` (which keeps only the last values, without allocating). Both must give bit-identical
// values: any change to one formula is made to both. Internal to the market folder.
#pragma once

#include <algorithm>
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

// The last EMA and the last RSI of one series in a single loop, so that the two dependency chains
// (the RSI's divisions and the EMA's multiply-add) overlap. Same arithmetic, in the same order, as
// `ema_pass` and `rsi_pass`; the RSI value is only derived from the final averages.
struct LastValues {
  std::optional<double> ema;
  std::optional<double> rsi;
};

template <class ValueAt>
LastValues last_ema_and_rsi(std::size_t count, int ema_period, int rsi_period, ValueAt value_at) {
  LastValues result;
  const bool has_ema = ema_period > 0 && count >= static_cast<std::size_t>(ema_period);
  const bool has_rsi = rsi_period > 0 && count > static_cast<std::size_t>(rsi_period);
  const std::size_t ema_width = has_ema ? static_cast<std::size_t>(ema_period) : count;
  const std::size_t rsi_width = has_rsi ? static_cast<std::size_t>(rsi_period) : count;

  double sum = 0.0;
  for (std::size_t i = 0; i < ema_width; ++i) sum += value_at(i);
  double current = has_ema ? sum / ema_period : 0.0;
  const double k = has_ema ? 2.0 / (ema_period + 1) : 0.0;

  double gain_sum = 0.0;
  double loss_sum = 0.0;
  for (std::size_t i = 1; i <= rsi_width && i < count; ++i) {
    const double change = value_at(i) - value_at(i - 1);
    gain_sum += change > 0.0 ? change : 0.0;
    loss_sum += change < 0.0 ? -change : 0.0;
  }
  double average_gain = has_rsi ? gain_sum / rsi_period : 0.0;
  double average_loss = has_rsi ? loss_sum / rsi_period : 0.0;

  const std::size_t start = std::min(ema_width, rsi_width + 1);
  for (std::size_t i = start; i < count; ++i) {
    const double value = value_at(i);
    if (i >= ema_width) current = (value - current) * k + current;
    if (i > rsi_width) {
      const double change = value - value_at(i - 1);
      const double gain = change > 0.0 ? change : 0.0;
      const double loss = change < 0.0 ? -change : 0.0;
      average_gain = (average_gain * (rsi_period - 1) + gain) / rsi_period;
      average_loss = (average_loss * (rsi_period - 1) + loss) / rsi_period;
    }
  }
  if (has_ema) result.ema = current;
  if (has_rsi) result.rsi = rsi_value(average_gain, average_loss);
  return result;
}

}  // namespace kelvoran_trading::market::indicators
