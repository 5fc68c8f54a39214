#include "bench_report.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace benchreport {

uint64_t parseCount(const std::string& option, const std::string& text, uint64_t least) {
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
    if (value > 1000000) throw UsageError{option + " is too large: '" + text + "'"};
    return static_cast<int>(value);
}

Summary summarise(std::vector<double> runs) {
    Summary s;
    s.runsMs = runs;
    std::sort(runs.begin(), runs.end());
    const size_t n = runs.size();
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

}  // namespace benchreport
