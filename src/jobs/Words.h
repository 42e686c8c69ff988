#pragma once
// Numbers, times and names as a person reads them, in the current language: the pieces the
// progress line, the questions and the summaries are made of.
#include <cstdint>
#include <ctime>
#include <string>

namespace quorlan {

// The region's short name: "System", "Image", "Data" (in Russian, its own).
std::string RegionWord(int region);
// "3 MiB", "512 KiB", "1.5 MiB", "16 B": whole units without a decimal, else one decimal.
std::string SizeWords(std::uint64_t bytes);
// "43.5 KiB" for a rate (the caller adds "/s").
std::string RateWords(double bytesPerSecond);
// "148,480": thousands grouped.
std::string GroupedCount(std::uint64_t n);
// "1:06", "12:00", "1:02:03".
std::string ClockWords(std::int64_t seconds);
// "12 Dec 14:05" of a local time.
std::string DateWords(std::time_t when);
// The summary text of a dump cut by a stop (or else by a pulled cable) with bytes kept: the next
// dump continues it, or starts it over for a region that is never continued (Data). `window`:
// the window's words (its DUMP button), else the command line's.
int KeptSummaryText(int region, bool stopped, bool window);

}  // namespace quorlan
