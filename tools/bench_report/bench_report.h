// What the timing tools share: option numbers, run summaries and the pieces
// of their JSON and text reports.
#ifndef RESIZEDIM_TOOLS_BENCH_REPORT_H
#define RESIZEDIM_TOOLS_BENCH_REPORT_H

#include <cstdint>
#include <string>
#include <vector>

namespace benchreport {

// A bad command line: the message says what is wrong.
struct UsageError {
    std::string message;
};

// A whole number of at least least, as the value of option; throws
// UsageError for anything else (signs, trailing text, out of range).
uint64_t parseCount(const std::string& option, const std::string& text, uint64_t least);

// The same, at most 1,000,000 (thread counts, runs).
int parseSmall(const std::string& option, const std::string& text, int least);

// Times of the timed runs, in milliseconds, in the order they ran.
struct Summary {
    std::vector<double> runsMs;
    double medianMs = 0, minMs = 0, maxMs = 0;
};

// runs must not be empty.
Summary summarise(std::vector<double> runs);

// The processor's model name from /proc/cpuinfo; empty where there is none.
std::string cpuName();

// text as a JSON string literal.
std::string jsonString(const std::string& text);

// value with six significant digits, as JSON and the reports print numbers.
std::string number(double value);

}  // namespace benchreport

#endif
