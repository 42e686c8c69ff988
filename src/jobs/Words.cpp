/*
 * Turns byte counts, transfer rates, counts, durations and local dates into text in the current
 * language, and picks the text id of a kept-dump summary. Sizes and rates share one path: Scaled
 * picks the largest unit the value reaches, Decimal rounds it to one tenth, and the unit's loaded
 * template wraps the number.
 */
#include "Words.h"

#include <cstdio>
#include <sstream>
#include <vector>

#include "app/TextIds.h"
#include "app/Texts.h"
#include "link/LinkCodec.h"
#include "link/LinkTypes.h"
#include "system/Environment.h"

namespace quorlan {
namespace {

// Rounds half up to tenths by adding 0.5 to ten times the value and truncating: 1.46 gives 15.1,
// then 15, then 1.5. A result that is a whole number prints with no decimal, so 2.96 gives 30
// tenths and prints "3".
std::string Decimal(double value) {
    char buffer[32];
    const double tenths = static_cast<double>(static_cast<std::int64_t>(value * 10.0 + 0.5)) / 10.0;
    if (tenths == static_cast<double>(static_cast<std::int64_t>(tenths)))
        std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(tenths));
    else
        std::snprintf(buffer, sizeof buffer, "%.1f", tenths);
    return buffer;
}

std::string Scaled(double bytes) {
    // Units step at 1024 and 1024 × 1024 bytes: 1536 bytes is "1.5" KiB and 1048576 bytes is "1"
    // MiB; anything under 1024 keeps bytes.
    if (bytes >= 1024.0 * 1024.0)
        return FormatText(LoadText(TEXT_MIB), {Decimal(bytes / (1024.0 * 1024.0))});
    if (bytes >= 1024.0)
        return FormatText(LoadText(TEXT_KIB), {Decimal(bytes / 1024.0)});
    return FormatText(LoadText(TEXT_BYTES), {Decimal(bytes)});
}

}  // namespace

std::string RegionWord(int region) {
    static constexpr int kIds[3] = {TEXT_REGION_SYSTEM, TEXT_REGION_IMAGE, TEXT_REGION_DATA};
    return region >= 0 && region < 3 ? LoadText(kIds[region]) : std::string();
}

std::string SizeWords(std::uint64_t bytes) {
    return Scaled(static_cast<double>(bytes));
}

std::string RateWords(double bytesPerSecond) {
    // A negative rate is shown as zero, which also keeps Decimal from truncating a negative
    // number.
    return Scaled(bytesPerSecond < 0 ? 0 : bytesPerSecond);
}

std::string GroupedCount(std::uint64_t n) {
    const std::string digits = std::to_string(n);
    const std::string separator = LoadText(TEXT_DIGIT_GROUP);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A separator goes before every digit whose count of remaining digits is a multiple of
        // three: for "148480", i = 3 leaves 3 digits, giving "148" + separator + "480".
        if (i != 0 && (digits.size() - i) % 3 == 0)
            out += separator;
        out += digits[i];
    }
    return out;
}

std::string ClockWords(std::int64_t seconds) {
    if (seconds < 0)
        seconds = 0;
    char buffer[32];
    // Hours appear only from 3600 seconds: 3723 gives "1:02:03". Below that, minutes are not
    // wrapped: 66 gives "1:06".
    if (seconds >= 3600) {
        std::snprintf(
            buffer, sizeof buffer, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
            static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    } else {
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    }
    return buffer;
}

std::string DateWords(std::time_t when) {
    std::tm local{};
    LocalTime(when, local);
    // Month names are whitespace-separated words of one text. If that text has too few words for
    // tm_mon, the month number 1 to 12 is printed instead.
    std::istringstream names(LoadText(TEXT_MONTHS));
    std::vector<std::string> months;
    for (std::string m; names >> m;)
        months.push_back(m);
    const std::string month = local.tm_mon >= 0 && local.tm_mon < static_cast<int>(months.size())
                                  ? months[static_cast<std::size_t>(local.tm_mon)]
                                  : std::to_string(local.tm_mon + 1);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%d %s %02d:%02d", local.tm_mday, month.c_str(),
                  local.tm_hour, local.tm_min);
    return buffer;
}

int KeptSummaryText(int region, bool stopped, bool window) {
    // A region that is not resumable always gets a restart text, whether or not `window` is set.
    if (!RegionResumable(region))
        return stopped ? TEXT_STOPPED_RESTARTS : TEXT_CUT_RESTARTS;
    if (stopped)
        return window ? TEXT_STOPPED_KEPT : TEXT_STOPPED_KEPT_CLI;
    return window ? TEXT_CUT_KEPT : TEXT_CUT_KEPT_CLI;
}

}  // namespace quorlan
