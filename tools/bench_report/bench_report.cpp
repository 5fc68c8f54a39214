/*
 * Turns option text into checked numbers, timed runs into summaries, and values into JSON pieces,
 * and builds the synthetic weights that are timed. The functions keep no state between calls. Bad
 * option text leaves as a UsageError, for the calling tool to catch and report.
 */
#include "bench_report.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace benchreport {

uint64_t parseCount(const std::string& option, const std::string& text, uint64_t least) {
    // strtoull reports overflow through errno and does not clear it on success, so a stale value
    // would reject a good number.
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || text[0] == '-' || text[0] == '+' || *end != '\0' || errno != 0 ||
        value < least) {
        throw UsageError{option + " needs a whole number of at least " + std::to_string(least) +
                         ", not '" + text + "'"};
    }
    return value;
}

int parseSmall(const std::string& option, const std::string& text, int least) {
    const uint64_t value = parseCount(option, text, static_cast<uint64_t>(least));
    // Checked before the cast, while the value is still 64 bits wide.
    if (value > 1000000) throw UsageError{option + " is too large: '" + text + "'"};
    return static_cast<int>(value);
}

Summary summarise(std::vector<double> runs) {
    Summary s;
    // Copied before sorting, to keep the order the runs were made in.
    s.runsMs = runs;
    std::sort(runs.begin(), runs.end());
    const size_t n = runs.size();
    // An even count averages the middle two: 1, 2, 4, 9 give 3.
    s.medianMs = n % 2 == 1 ? runs[n / 2] : 0.5 * (runs[n / 2 - 1] + runs[n / 2]);
    s.minMs = runs.front();
    s.maxMs = runs.back();
    return s;
}

std::string cpuName() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("model name", 0) == 0) {
            const size_t colon = line.find(':');
            if (colon != std::string::npos) {
                const size_t start = line.find_first_not_of(' ', colon + 1);
                return start == std::string::npos ? "" : line.substr(start);
            }
        }
    }
    return "";
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

TapPlan tapPlan(uint64_t inLength, uint64_t outLength, uint64_t taps, bool equal) {
    TapPlan plan;
    plan.weights.resize(taps * outLength);
    plan.positions.resize(taps * outLength);
    const double step = static_cast<double>(inLength) / static_cast<double>(outLength);
    // No tap lies further than taps / 2 from the centre, so the extra half keeps every bell weight
    // above zero, and sum with them.
    const double halfWidth = static_cast<double>(taps) / 2.0 + 0.5;
    const double pi = 3.14159265358979323846;
    for (uint64_t j = 0; j < outLength; ++j) {
        const double centre = (static_cast<double>(j) + 0.5) * step - 0.5;  // 0-based
        // For 2160 to 1080 with 10 taps, output 0 has centre 0.5 and first -4: positions -4 to 5,
        // of which the negative ones are clamped to 0.
        const int64_t first = static_cast<int64_t>(std::ceil(centre - static_cast<double>(taps) / 2.0));
        double sum = 0.0;
        for (uint64_t k = 0; k < taps; ++k) {
            const int64_t position = first + static_cast<int64_t>(k);
            const double distance = static_cast<double>(position) - centre;
            const double w = equal ? 1.0 : 0.5 + 0.5 * std::cos(pi * distance / halfWidth);
            plan.weights[j * taps + k] = w;
            sum += w;
            plan.positions[j * taps + k] =
                std::clamp<int64_t>(position, 0, static_cast<int64_t>(inLength) - 1);
        }
        for (uint64_t k = 0; k < taps; ++k) plan.weights[j * taps + k] /= sum;
    }
    return plan;
}

}  // namespace benchreport
