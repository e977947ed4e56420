#pragma once

namespace CommandLine {

inline constexpr int kAllConverted = 0;
inline constexpr int kSomeSkipped = 1;
inline constexpr int kUsageError = 2;
// Stopped by signal N: 128 + N, as a shell reports a program that N ended (130 SIGINT, 143 SIGTERM, 129 SIGHUP).
inline constexpr int kSignalBase = 128;
// Standard output was closed under the run (its reader went away): as a shell reports SIGPIPE.
inline constexpr int kOutputClosed = 141;

} // namespace CommandLine
