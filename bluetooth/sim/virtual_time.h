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

// The latest virtual time, some 292 years: two days short of the largest
// count of nanoseconds, so that the steady clock, which shows a day at
// virtual time 0, stays a day short of its own end, and a slice limit a
// little past the clock's reading still fits. Waits and costs stop here
// instead of overflowing, and a wait for a later instant ends here.
inline constexpr VirtualTime kEndOfTime = VirtualTime::max() - std::chrono::hours(48);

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
