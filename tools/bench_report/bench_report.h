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

// The timing tools' synthetic resampling plan: for each of outLength output
// samples, the taps inputs nearest its centre (0-based positions, past an
// edge repeating the edge) and their weights. By default the weights follow a
// smooth bell (a Hann window a little wider than the taps), normalised to
// sum 1, as a resampling kernel's do; with equal, they are all 1/taps (a box
// filter). The exact double path takes the same time on any weights; the
// 1-byte estimates do not (byte kernels), and equal weights that are not
// dyadic are their worst case.
struct TapPlan {
    std::vector<double> weights;    // taps × outLength, column j for output j
    std::vector<int64_t> positions;  // the same layout
};

TapPlan tapPlan(uint64_t inLength, uint64_t outLength, uint64_t taps, bool equal);

}  // namespace benchreport

#endif
