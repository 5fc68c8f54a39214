// resizedim bench, run as a program: the report and its JSON carry each
// run, and with --baseline a second build's runs and the ratios of the
// times, taken in turn within one process; a module that cannot be loaded is
// a usage error that names it.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_run.h"

namespace {

namespace fs = std::filesystem;

class BenchCommand : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/resizedim_bench_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // A copy of the module under another name, so that the baseline is
        // loaded as a module of its own.
        baseline_ = dir_ / "baseline.so";
        fs::copy_file(RESIZEDIM_MODULE, baseline_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    testsupport::CliRun bench(std::vector<std::string> args) const {
        args.insert(args.begin(), "bench");
        return testsupport::runProgram(RESIZEDIM_CLI, args, dir_ / "stderr.txt", dir_ / "stdout.txt");
    }

    fs::path dir_;
    fs::path baseline_;
};

// The numbers of the JSON's field name (an object's "median_ms", say), in order.
std::vector<double> fieldValues(const std::string& json, const std::string& name) {
    std::vector<double> values;
    const std::regex field("\"" + name + "\": ([-0-9.e+]+)");
    for (auto it = std::sregex_iterator(json.begin(), json.end(), field); it != std::sregex_iterator(); ++it) {
        values.push_back(std::stod((*it)[1].str()));
    }
    return values;
}

// How many numbers the JSON's first array of that name holds.
size_t arrayLength(const std::string& json, const std::string& name, size_t from = 0) {
    const size_t at = json.find("\"" + name + "\": [", from);
    if (at == std::string::npos) return 0;
    const size_t open = json.find('[', at), close = json.find(']', open);
    const std::string items = json.substr(open + 1, close - open - 1);
    return items.empty() ? 0 : static_cast<size_t>(std::count(items.begin(), items.end(), ',')) + 1;
}

const std::vector<std::string> kSmallWorkload = {"--rows", "40", "--cols", "30", "--planes", "2", "--dim", "2",
                                                 "--out", "17", "--taps", "5", "--runs", "3", "--warmup", "0",
                                                 "--threads", "2", "--module", RESIZEDIM_MODULE};

TEST_F(BenchCommand, JsonHoldsEveryRunOfEachMeasurement) {
    std::vector<std::string> args = kSmallWorkload;
    args.push_back("--json");
    const testsupport::CliRun run = bench(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(arrayLength(run.out, "runs_ms"), 3u) << run.out;
    EXPECT_EQ(arrayLength(run.out, "runs_ms", run.out.find("\"whole_call\"")), 3u) << run.out;
    EXPECT_EQ(run.out.find("baseline"), std::string::npos) << run.out;
}

// Untimed calls: exactly --warmup of them without --warmup-ms, and at least
// one more wherever the span asked for is not yet spent (none is, before the
// first call). Each measurement reports its own count.
TEST_F(BenchCommand, WarmUpCallsFollowTheCountAndTheSpan) {
    struct Case {
        const char* warmup;
        const char* warmupMs;
        double least, most;
    };
    for (const Case& c : {Case{"0", "0", 0, 0}, Case{"3", "0", 3, 3}, Case{"0", "1", 1, 1e9}, Case{"2", "1", 2, 1e9}}) {
        SCOPED_TRACE(std::string("--warmup ") + c.warmup + " --warmup-ms " + c.warmupMs);
        std::vector<std::string> args = kSmallWorkload;
        const auto at = std::find(args.begin(), args.end(), "--warmup");
        ASSERT_NE(at, args.end());
        *(at + 1) = c.warmup;
        args.insert(args.end(), {"--warmup-ms", c.warmupMs, "--json"});
        const testsupport::CliRun run = bench(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<double> warmed = fieldValues(run.out, "warmup_calls");
        ASSERT_EQ(warmed.size(), 2u) << run.out;  // kernel alone, whole call
        for (const double n : warmed) {
            EXPECT_GE(n, c.least);
            EXPECT_LE(n, c.most);
        }
        EXPECT_EQ(arrayLength(run.out, "runs_ms"), 3u) << run.out;
    }
    std::vector<std::string> args = kSmallWorkload;
    args.insert(args.end(), {"--warmup-ms", "-1"});
    EXPECT_EQ(bench(args).status, 2);
}

TEST_F(BenchCommand, BaselineRunsInTurnAndTheRatiosAreOfItsTimes) {
    std::vector<std::string> args = kSmallWorkload;
    args.insert(args.end(), {"--baseline", baseline_.string(), "--json"});
    const testsupport::CliRun run = bench(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string& json = run.out;
    EXPECT_NE(json.find("\"baseline\": \"" + baseline_.string() + "\""), std::string::npos) << json;
    for (const char* measurement : {"kernel_alone", "whole_call"}) {
        SCOPED_TRACE(measurement);
        const size_t own = json.find(std::string("\"") + measurement + "\": {");
        const size_t base = json.find(std::string("\"baseline_") + measurement + "\": {");
        const size_t ratio = json.find(std::string("\"") + measurement + "_to_baseline\": {");
        ASSERT_NE(own, std::string::npos) << json;
        ASSERT_NE(base, std::string::npos) << json;
        ASSERT_NE(ratio, std::string::npos) << json;
        EXPECT_EQ(arrayLength(json, "runs_ms", own), 3u);
        EXPECT_EQ(arrayLength(json, "runs_ms", base), 3u);
        // The ratios are the module's median and minimum over the baseline's.
        const std::vector<double> ownMedian = fieldValues(json.substr(own, base - own), "median_ms");
        const std::vector<double> baseMedian = fieldValues(json.substr(base, ratio - base), "median_ms");
        const std::vector<double> ownMin = fieldValues(json.substr(own, base - own), "min_ms");
        const std::vector<double> baseMin = fieldValues(json.substr(base, ratio - base), "min_ms");
        const std::vector<double> ratios = fieldValues(json.substr(ratio), "median");
        const std::vector<double> minRatios = fieldValues(json.substr(ratio), "min");
        ASSERT_FALSE(ownMedian.empty() || baseMedian.empty() || ownMin.empty() || baseMin.empty());
        ASSERT_FALSE(ratios.empty() || minRatios.empty());
        EXPECT_NEAR(ratios[0], ownMedian[0] / baseMedian[0], 1e-4 * ratios[0]);
        EXPECT_NEAR(minRatios[0], ownMin[0] / baseMin[0], 1e-4 * minRatios[0]);
    }
}

TEST_F(BenchCommand, ReportShowsTheBaselineAndTheRatio) {
    std::vector<std::string> args = kSmallWorkload;
    args.insert(args.end(), {"--baseline", baseline_.string(), "--measure", "kernel"});
    const testsupport::CliRun run = bench(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("baseline: " + baseline_.string()), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("kernel alone, baseline"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("time / baseline: median"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("whole call"), std::string::npos) << run.out;
}

TEST_F(BenchCommand, ABaselineThatCannotBeLoadedIsAUsageErrorNamingIt) {
    const std::string missing = (dir_ / "no-such-module.so").string();
    for (const char* option : {"--baseline", "--module"}) {
        SCOPED_TRACE(option);
        std::vector<std::string> args = kSmallWorkload;
        args.insert(args.end(), {option, missing});
        const testsupport::CliRun run = bench(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(missing), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
}

}  // namespace
