// Virtual time: what the simulated world's clocks are made of.
//
// Time in the world is a count of nanoseconds since the run started. It only
// moves when an operation spends its cost or the run loop waits, so every run
// of the same world takes exactly the same virtual time.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace vexlo::sim {

using Duration = std::chrono::nanoseconds;
// Virtual time since the start of the run.
using VirtualTime = std::chrono::nanoseconds;

// The latest virtual time; waits and costs stop here instead of overflowing.
inline constexpr VirtualTime kEndOfTime{std::int64_t{1} << 62};

// a + b, held within [-kEndOfTime, kEndOfTime].
Duration saturatingAdd(Duration a, Duration b);

// Milliseconds as the world file writes them (possibly fractional) to a
// duration, rounded to the nearest nanosecond. The caller keeps ms within
// the range the world file allows.
Duration fromMs(double ms);

// A duration as a JSON number of milliseconds: whole milliseconds without a
// fraction, otherwise with as many decimals as it needs (at most six).
std::string msText(Duration duration);

}  // namespace vexlo::sim
