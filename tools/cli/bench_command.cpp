// resizedim bench: times calls of the module on a synthetic image, through the
// standalone host, and reports each run, the median, minimum and maximum, and
// the throughput.
//
// Two measurements, each of --runs timed calls after --warmup untimed ones
// (more where --warmup-ms asks for a span of them):
//   kernel alone  the host keeps and reuses large blocks (its default), so
//                 each call's output lands in the block of the previous
//                 call's output, whose pages are already present: the time is
//                 validation, the index table and the resampling pass.
//   whole call    reuse is off, so each call's output is new memory and the
//                 call also pays for mapping it and faulting its pages in,
//                 as every call would without the host's block reuse.
// The output is destroyed after each call, outside the timed span. Outputs
// under 1 MiB never use the host's block cache, so both measure the same.
//
// With --baseline, a second build of the module is loaded beside the first
// and the two take turns call by call (the order swapped every run), so a
// shared machine's slow spells fall on both alike and their ratio holds
// where separate runs would differ by more than the change being measured.
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench_report.h"
#include "block_cache.h"
#include "commands.h"
#include "module_location.h"
#include "npy_file.h"
#include "resample_plan.h"
#include "standalone_host.h"

namespace cli {

namespace {

using benchreport::cpuName;
using benchreport::jsonString;
using benchreport::number;
using benchreport::parseCount;
using benchreport::parseSmall;
using benchreport::Summary;
using benchreport::summarise;
using benchreport::UsageError;

// Status 1 is kept for a call the module itself turned down; the handlers in benchCommand give 2
// for the other failures they catch.
constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;

// The defaults named in this text are written by hand. They repeat those of Options and of
// makeBenchPlan (half the length, 10 taps), so a change there must be made here too.
void printBenchUsage(std::FILE* stream) {
    std::fputs(
        "usage: resizedim bench [options]\n"
        "\n"
        "Times calls of the module on a synthetic image. Without options the workload\n"
        "is 2160 rows x 3840 columns x 3 planes of uint8, resized along dim 1 to 1080\n"
        "rows with 10 taps.\n"
        "\n"
        "workload:\n"
        "  --rows N --cols N --planes N   image size (defaults 2160, 3840, 3)\n"
        "  --dim 1|2          dimension to resize: 1 rows, 2 columns (default 1)\n"
        "  --out N            output length along dim (default: half the input)\n"
        "  --taps N           N weights on the N inputs nearest each output sample's\n"
        "                     centre, edges repeated (default 10): a smooth bell, as\n"
        "                     a resampling kernel gives\n"
        "  --equal-weights    with --taps: N equal weights instead (a box filter; for\n"
        "                     1-byte types the slowest weights, see below)\n"
        "  --kernel K         weights of kernel K from the planner instead: box,\n"
        "                     triangle, cubic, lanczos2, lanczos3\n"
        "  --no-antialias     with --kernel: do not widen the kernel when shrinking\n"
        "  --weights W.npy --indices I.npy\n"
        "                     weights and 1-based indices (float64, taps x out) from\n"
        "                     files; --out and --taps follow from their shape\n"
        "  --type T           double single uint8 uint16 uint32 int8 int16 int32 logical\n"
        "                     (default uint8)\n"
        "\n"
        "timing:\n"
        "  --threads N        N threads (default: all the machine's): the calls run\n"
        "                     in a TBB arena of N threads, which cuts their work as\n"
        "                     a machine of N cores would\n"
        "  --runs N           timed calls of each measurement (default 10)\n"
        "  --warmup N         untimed calls before them (default 2)\n"
        "  --warmup-ms MS     untimed calls go on until they have taken MS ms in all\n"
        "                     (default 0): on several threads a process's calls get\n"
        "                     faster over tens of ms, as passes over the same image\n"
        "                     find parts of it in the caches\n"
        "  --measure M        kernel, call or both (default both)\n"
        "  --module PATH      the module to load (default: found as for resize)\n"
        "  --baseline PATH    another build of the module, called in turn with it,\n"
        "                     call by call; each is reported, and the ratio of its\n"
        "                     times to the baseline's\n"
        "  --json             print one JSON object instead of the report\n"
        "  -h, --help         print this help\n"
        "\n"
        "kernel alone: the host reuses the previous output's block, whose pages are\n"
        "  present, so a call times validation, index table and the resampling pass.\n"
        "whole call: no reuse; each call's output is new memory, and the call also\n"
        "  pays for faulting its pages in.\n"
        "Throughput: source megapixels per second counts rows x cols of one plane\n"
        "  (an RGB 3840x2160 image is 8.29 MP); source megasamples per second counts\n"
        "  rows x cols x planes; Gpairs/s counts output samples x taps, one multiply\n"
        "  and one add each. All use the median.\n"
        "Weights: for 1-byte types the time depends on them. Most outputs come from\n"
        "  a single-precision estimate; those within its error of a rounding tie are\n"
        "  computed again exactly. Equal weights that are not powers of two (10 taps\n"
        "  of 0.1) put a tie in about one sum in ten and take the exact path.\n"
        "\n"
        "Exit status: 0 done, 1 the module refused the call, 2 bad usage or file.\n",
        stream);
}

// Pairs a --type value with its host class. The name is also what both reports print for the
// workload.
struct ElementType {
    const char* name;
    ovClassID classId;
};

// Options picks its default from this table by position, so a new entry belongs after uint8 or
// that index must move. An 8-byte integer type would also need its own case in fillImage, whose
// default case writes four bytes per element.
constexpr ElementType kTypes[] = {
    {"double", ovDOUBLE_CLASS}, {"single", ovSINGLE_CLASS}, {"uint8", ovUINT8_CLASS},
    {"uint16", ovUINT16_CLASS}, {"uint32", ovUINT32_CLASS}, {"int8", ovINT8_CLASS},
    {"int16", ovINT16_CLASS},   {"int32", ovINT32_CLASS},   {"logical", ovLOGICAL_CLASS},
};

// An optional field is empty until its option is given. That lets parseOptions reject combinations
// and makeBenchPlan choose the source of the weights, which a plain default value could not tell
// apart from the same value typed by the user.
struct Options {
    uint64_t rows = 2160, cols = 3840, planes = 3;
    int dim = 1;
    std::optional<uint64_t> out;
    std::optional<uint64_t> taps;
    bool equalWeights = false;
    std::optional<planner::Kernel> kernel;
    bool antialias = true;
    std::optional<std::string> weightsPath, indicesPath;
    ElementType type = kTypes[2];
    std::optional<int> threads;
    int runs = 10;
    int warmup = 2;
    int warmupMs = 0;
    // --measure turns off at most one of these, so at least one measurement is made.
    bool kernelAlone = true, wholeCall = true;
    std::optional<std::string> modulePath;
    std::optional<std::string> baselinePath;
    bool json = false;
};

// The loop starts at argv[0], so argv must hold only the options, without program or command name.
// A repeated option keeps its last value. Rules between options are checked after the loop, which
// makes their order on the command line irrelevant.
Options parseOptions(int argc, char** argv) {
    Options o;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        std::optional<std::string> inlineValue;
        // Splits at the first equals sign only, so --module=a=b gives the option --module and the
        // value a=b. Arguments without the two dashes are left whole.
        if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = arg.substr(eq + 1);
            arg.resize(eq);
        }
        // Called only by options that take a value, and once by each: without an inline value it
        // moves i on to the next argument, so a second call would swallow one more. The argument
        // is taken whatever it looks like; --rows --cols hands --cols to parseCount, which rejects
        // it.
        auto value = [&]() -> std::string {
            if (inlineValue) return *inlineValue;
            if (i + 1 >= argc) throw UsageError{arg + " needs a value"};
            return argv[++i];
        };
        if (arg == "--rows") {
            o.rows = parseCount(arg, value(), 1);
        } else if (arg == "--cols") {
            o.cols = parseCount(arg, value(), 1);
        } else if (arg == "--planes") {
            o.planes = parseCount(arg, value(), 1);
        } else if (arg == "--dim") {
            const std::string v = value();
            if (v != "1" && v != "2") throw UsageError{"--dim needs 1 or 2, not '" + v + "'"};
            o.dim = v == "1" ? 1 : 2;
        } else if (arg == "--out") {
            o.out = parseCount(arg, value(), 1);
        } else if (arg == "--taps") {
            o.taps = parseCount(arg, value(), 1);
        } else if (arg == "--equal-weights") {
            o.equalWeights = true;
        } else if (arg == "--kernel") {
            const std::string v = value();
            // The planner knows the kernel names; its error is replaced by one that lists them for
            // the user.
            try {
                o.kernel = planner::parseKernel(v);
            } catch (const planner::PlanError&) {
                throw UsageError{"unknown kernel '" + v +
                                 "' (box, triangle, cubic, lanczos2, lanczos3)"};
            }
        } else if (arg == "--no-antialias") {
            o.antialias = false;
        } else if (arg == "--weights") {
            o.weightsPath = value();
        } else if (arg == "--indices") {
            o.indicesPath = value();
        } else if (arg == "--type") {
            const std::string v = value();
            const auto found = std::find_if(std::begin(kTypes), std::end(kTypes),
                                            [&](const ElementType& t) { return v == t.name; });
            if (found == std::end(kTypes)) throw UsageError{"unknown element type '" + v + "'"};
            o.type = *found;
        } else if (arg == "--threads") {
            o.threads = parseSmall(arg, value(), 1);
        } else if (arg == "--runs") {
            o.runs = parseSmall(arg, value(), 1);
        } else if (arg == "--warmup") {
            o.warmup = parseSmall(arg, value(), 0);
        } else if (arg == "--warmup-ms") {
            o.warmupMs = parseSmall(arg, value(), 0);
        } else if (arg == "--measure") {
            const std::string v = value();
            if (v != "kernel" && v != "call" && v != "both") {
                throw UsageError{"--measure needs kernel, call or both, not '" + v + "'"};
            }
            // Each flag is cleared only when the other measurement is asked for by name, so both
            // leaves the two set.
            o.kernelAlone = v != "call";
            o.wholeCall = v != "kernel";
        } else if (arg == "--module") {
            o.modulePath = value();
        } else if (arg == "--baseline") {
            o.baselinePath = value();
        } else if (arg == "--json") {
            o.json = true;
        } else {
            throw UsageError{"unknown option '" + arg + "'"};
        }
        if (inlineValue && (arg == "--no-antialias" || arg == "--json")) {
            throw UsageError{arg + " takes no value"};
        }
    }
    // Either path alone counts as reading from files, so that half a pair is caught here.
    // makeBenchPlan relies on this: it tests only weightsPath and then dereferences both.
    const bool fromFiles = o.weightsPath.has_value() || o.indicesPath.has_value();
    if (fromFiles && !(o.weightsPath && o.indicesPath)) {
        throw UsageError{"--weights and --indices go together"};
    }
    // Adding up the three conditions catches every pair of sources at once. A sum of 0 is allowed
    // and means the default synthetic taps.
    if (int(o.taps.has_value()) + int(o.kernel.has_value()) + int(fromFiles) > 1) {
        throw UsageError{"give one of --taps, --kernel and --weights/--indices"};
    }
    if (fromFiles && o.out) throw UsageError{"--out follows from the weights file; leave it out"};
    if (!o.antialias && !o.kernel) throw UsageError{"--no-antialias goes with --kernel"};
    // Only the synthetic taps read equalWeights; with a kernel or files it would be silently
    // ignored.
    if (o.equalWeights && (o.kernel || fromFiles)) {
        throw UsageError{"--equal-weights goes with --taps (or the default taps)"};
    }
    return o;
}

// The resampling matrices of the module: taps x outLength weights and 1-based
// indices, column-major.
struct Plan {
    // In both vectors tap k of output j, counted from 0, is element j * taps + k: with 10 taps,
    // tap 2 of output 3 is element 32.
    uint64_t taps = 0;
    uint64_t outLength = 0;
    std::vector<double> weights;
    std::vector<double> indices;
    std::string description;
};

// taps weights on the taps inputs nearest the centre of each output sample
// (a bell, or equal weights), positions past an edge repeating the edge
// sample.
Plan syntheticTaps(uint64_t inLength, uint64_t outLength, uint64_t taps, bool equal) {
    const benchreport::TapPlan made = benchreport::tapPlan(inLength, outLength, taps, equal);
    Plan plan;
    plan.taps = taps;
    plan.outLength = outLength;
    plan.weights = made.weights;
    plan.indices.resize(made.positions.size());
    for (size_t e = 0; e < made.positions.size(); ++e) {
        // tapPlan counts positions from 0 and the module from 1, so position 0 becomes index 1.
        // The indices are doubles because the module is handed them as a double matrix.
        plan.indices[e] = static_cast<double>(made.positions[e] + 1);
    }
    plan.description = std::to_string(taps) + (equal ? " equal taps" : " taps of a bell");
    return plan;
}

// Reads one of the two plan matrices; what is its name in the error messages, and lengths is set
// for the caller to compare and to take taps and outputs from. The values are passed on as stored,
// so an index file must already count from 1.
std::vector<double> readMatrix(const std::string& path, const char* what,
                               std::vector<uint64_t>& lengths) {
    const npy::NpyArray array = npy::readNpy(path);
    // The bytes are copied straight into doubles below, so any other element kind would be
    // misread, not converted.
    if (array.kind != npy::ElementKind::Float64 || array.complex) {
        throw UsageError{path + ": the " + std::string(what) + " must be real float64, not " +
                         (array.complex ? "complex " : "") + npy::kindName(array.kind)};
    }
    lengths = npy::hostDimensions(array.shape);
    if (lengths.size() != 2) {
        throw UsageError{path + ": the " + std::string(what) + " must be a taps x out matrix"};
    }
    // The file's data are raw bytes, hence the division. Copying them, instead of casting the
    // pointer, puts no demand on their alignment.
    std::vector<double> values(array.real.size() / sizeof(double));
    if (!values.empty()) std::memcpy(values.data(), array.real.data(), array.real.size());
    return values;
}

// Tries the sources in turn: files, then a planner kernel, then synthetic taps. parseOptions has
// made sure that at most one was asked for. inLength matters only to the last two; with files the
// shape of the matrices settles taps and output length.
Plan makeBenchPlan(const Options& o, uint64_t inLength) {
    if (o.weightsPath) {
        std::vector<uint64_t> wLengths, iLengths;
        Plan plan;
        plan.weights = readMatrix(*o.weightsPath, "weights", wLengths);
        plan.indices = readMatrix(*o.indicesPath, "indices", iLengths);
        // The module gets one index for each weight, and taps and outLength are taken from the
        // weights alone, so a differing index matrix has to stop here.
        if (wLengths != iLengths) {
            throw UsageError{"the weights and the indices must have the same shape"};
        }
        plan.taps = wLengths[0];
        plan.outLength = wLengths[1];
        plan.description = "weights from " + *o.weightsPath;
        return plan;
    }
    // Halving rounds down, 5 to 2, and would turn a length of 1 into 0; the maximum keeps at least
    // one output sample.
    const uint64_t outLength = o.out.value_or(std::max<uint64_t>(1, inLength / 2));
    if (o.kernel) {
        planner::Plan made;
        try {
            // A resize the planner cannot make is reported as bad usage, with the planner's own
            // reason kept in the message.
            made = planner::makePlan(inLength, outLength, *o.kernel, o.antialias);
        } catch (const planner::PlanError& e) {
            throw UsageError{std::string("cannot plan this resize: ") + e.what()};
        }
        Plan plan;
        // The planner decides the number of taps, so it is read back from the plan, and the
        // description can only be put together after that.
        plan.taps = made.taps;
        plan.outLength = made.outLength;
        plan.weights = std::move(made.weights);
        plan.indices = std::move(made.indices);
        plan.description = std::string(planner::kernelName(*o.kernel)) +
                           (o.antialias ? "" : " without antialias") + ", " +
                           std::to_string(plan.taps) + " taps";
        return plan;
    }
    return syntheticTaps(inLength, outLength, o.taps.value_or(10), o.equalWeights);
}

// Deterministic contents of the type's kind: integers over their whole range
// (0 and 1 for logical), floating point in [0, 255).
void fillImage(ovArray* image, ovClassID classId) {
    const size_t count = ovGetNumberOfElements(image);
    // A fixed start gives the same image in every process, so timings of different builds see
    // equal data. It must not be zero: the shifts and exclusive ors below would then return zero
    // for ever.
    uint64_t state = 0x9E3779B97F4A7C15u;
    // One step of a xorshift generator. Each element takes one draw, whatever its type, and the
    // cases below use the draw's upper bits.
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    void* data = image->get_real_data();
    for (size_t i = 0; i < count; ++i) {
        const uint64_t bits = next();
        switch (classId) {
            case ovDOUBLE_CLASS:
                // The top 53 bits fit a double exactly; scaling by 2 to the power -53 brings them
                // into [0, 1). A draw with only the highest bit set gives 0.5, and so 127.5.
                static_cast<double*>(data)[i] = static_cast<double>(bits >> 11) * 0x1p-53 * 255.0;
                break;
            case ovSINGLE_CLASS:
                static_cast<float*>(data)[i] = static_cast<float>(static_cast<double>(bits >> 11) * 0x1p-53 * 255.0);
                break;
            case ovLOGICAL_CLASS:
                // One bit, because a logical element may hold only 0 or 1.
                static_cast<uint8_t*>(data)[i] = static_cast<uint8_t>(bits >> 63);
                break;
            case ovUINT8_CLASS:
            case ovINT8_CLASS:
                // Signed and unsigned types share a case, since every bit pattern is a value of
                // both: 0xFF is 255 as uint8 and -1 as int8.
                static_cast<uint8_t*>(data)[i] = static_cast<uint8_t>(bits >> 56);
                break;
            case ovUINT16_CLASS:
            case ovINT16_CLASS:
                static_cast<uint16_t*>(data)[i] = static_cast<uint16_t>(bits >> 48);
                break;
            default:
                // Reached by uint32 and int32, the entries of kTypes that have no case above.
                static_cast<uint32_t*>(data)[i] = static_cast<uint32_t>(bits >> 32);
                break;
        }
    }
}

// values must hold rows * cols elements, column by column: the copy takes its length from the
// vector, not from the array.
standalone::ArrayPtr doubleMatrix(uint64_t rows, uint64_t cols, const std::vector<double>& values) {
    standalone::ArraySpec layout;
    layout.classId = ovDOUBLE_CLASS;
    layout.dimensions = {rows, cols};
    standalone::ArrayPtr array = standalone::createArray(layout);
    if (!values.empty()) {
        std::memcpy(array->get_real_data(), values.data(), values.size() * sizeof(double));
    }
    return array;
}

// Thrown by timeCalls when a call comes back not ok. It is a type of its own so that benchCommand
// can tell a refusal from other errors and give it a different exit status.
struct Refused {
    std::string identifier;
    std::string message;
};

// Times runs calls of each entry after untimed ones: at least warmup rounds,
// and more until the untimed calls have taken warmupMs in all. The host's
// block reuse is as given; with several entries they take turns, call by
// call, starting from a different one each round. The output of each call is
// destroyed outside the timed span. Returns a summary per entry, in order,
// and sets warmed to the untimed rounds made.
std::vector<Summary> timeCalls(const std::vector<orvFunctionType>& entries,
                               const std::vector<const ovArray*>& inputs, bool reuse, int warmup, int warmupMs,
                               int runs, int& warmed) {
    // The policy belongs to the host, not to this function, so only reuse is changed and the saved
    // policy is put back after the last run, and also before Refused is thrown.
    const standalone::LargeBlockPolicy saved = standalone::largeBlockPolicy();
    standalone::LargeBlockPolicy policy = saved;
    policy.reuse = reuse;
    standalone::setLargeBlockPolicy(policy);
    // Makes one call of entry e and returns its wall time in milliseconds. The clock stops before
    // the result is looked at, so neither the check nor freeing the output is counted.
    const auto call = [&](size_t e) {
        const auto start = std::chrono::steady_clock::now();
        standalone::CallResult result = standalone::callModule(entries[e], 1, inputs);
        const auto stop = std::chrono::steady_clock::now();
        if (!result.ok) {
            standalone::setLargeBlockPolicy(saved);
            throw Refused{result.identifier, result.message};
        }
        // Frees the output before the next call starts; with reuse on, that is what leaves its
        // block free for the next output.
        result.outputs.clear();
        return std::chrono::duration<double, std::milli>(stop - start).count();
    };
    double untimedMs = 0;
    // Goes on until both conditions are met. With warmup 2, warmupMs 50 and rounds of 20 ms, two
    // rounds make only 40 ms, so a third follows and warmed ends at 3. With a baseline the calls
    // of both builds add to the same total. If both settings are 0, no untimed call is made.
    for (warmed = 0; warmed < warmup || untimedMs < warmupMs; ++warmed) {
        for (size_t k = 0; k < entries.size(); ++k) {
            untimedMs += call((k + static_cast<size_t>(warmed)) % entries.size());
        }
    }
    std::vector<std::vector<double>> times(entries.size());
    for (int i = 0; i < runs; ++i) {
        for (size_t k = 0; k < entries.size(); ++k) {
            // With two entries, even rounds call 0 then 1 and odd rounds 1 then 0. The time is
            // filed under e, the entry called, not under its turn k.
            const size_t e = (k + static_cast<size_t>(i)) % entries.size();
            times[e].push_back(call(e));
        }
    }
    standalone::setLargeBlockPolicy(saved);
    std::vector<Summary> summaries;
    // summarise needs at least one time; parseOptions guarantees it by refusing --runs below 1.
    for (std::vector<double>& t : times) summaries.push_back(summarise(std::move(t)));
    return summaries;
}

// Throughput per second, in millions of pixels, millions of samples and thousands of millions of
// weight-sample pairs.
struct Rates {
    double megapixels, megasamples, gpairs;
};

Rates ratesOf(const Summary& s, double sourcePixels, double sourceSamples, double pairs) {
    // Rates rest on the median, so a single slow run barely moves them. 3840 x 2160 pixels are
    // 8.2944 megapixels; at a median of 4 ms that is 2073.6 per second.
    const double seconds = s.medianMs / 1e3;
    return {sourcePixels / 1e6 / seconds, sourceSamples / 1e6 / seconds, pairs / 1e9 / seconds};
}

// Returns one complete JSON object, which runBench places as the value of a named member. warmed
// is the number of untimed rounds really made, which --warmup-ms can raise above --warmup.
std::string summaryJson(const Summary& s, const Rates& r, int warmed) {
    std::ostringstream out;
    out << "{\"warmup_calls\": " << warmed << ", \"runs_ms\": [";
    // The separator goes before every element but the first, as JSON allows no trailing comma.
    for (size_t i = 0; i < s.runsMs.size(); ++i) out << (i ? ", " : "") << number(s.runsMs[i]);
    out << "], \"median_ms\": " << number(s.medianMs) << ", \"min_ms\": " << number(s.minMs)
        << ", \"max_ms\": " << number(s.maxMs) << ", \"megapixels_per_s\": " << number(r.megapixels)
        << ", \"megasamples_per_s\": " << number(r.megasamples)
        << ", \"gpairs_per_s\": " << number(r.gpairs) << "}";
    return out.str();
}

// The text counterpart of summaryJson, with fixed decimals so that runs can be compared by eye.
void printSummary(const char* title, const char* meaning, const Summary& s, const Rates& r, int warmed) {
    std::printf("\n%s (%s; after %d warm-up calls)\n", title, meaning, warmed);
    std::printf("  runs (ms):");
    for (const double t : s.runsMs) std::printf(" %.3f", t);
    std::printf("\n  median %.3f ms   min %.3f ms   max %.3f ms\n", s.medianMs, s.minMs, s.maxMs);
    std::printf("  %.1f source MP/s   %.1f source Msamples/s   %.2f Gpairs/s\n", r.megapixels,
                r.megasamples, r.gpairs);
}

// Builds the plan first, so that bad options or files are reported before a module is loaded or an
// image filled. Nothing is printed until every measurement is done, so an exception on the way
// leaves standard output empty.
int runBench(const Options& o) {
    const uint64_t inLength = o.dim == 1 ? o.rows : o.cols;
    const Plan plan = makeBenchPlan(o, inLength);

    // The limit lasts as long as this object, so it is held to the end of the function; without
    // --threads none is created and TBB keeps its default.
    std::unique_ptr<tbb::global_control> limit;
    if (o.threads) {
        limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                      static_cast<size_t>(*o.threads));
    }
    // Read after the limit is set, so that the reported number takes it into account.
    const size_t threads =
        tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);

    // Declared at this level because entry comes from the module it holds and is called long after
    // the branch below has ended.
    std::unique_ptr<standalone::Module> ownModule;
    std::string path;
    orvFunctionType entry = nullptr;
    if (o.modulePath) {
        path = *o.modulePath;
        ownModule = std::make_unique<standalone::Module>(path);  // HostError when it cannot load
        entry = ownModule->entryPoint();
    } else {
        path = modulePath();
        entry = loadModule();
    }
    std::unique_ptr<standalone::Module> baselineModule;
    // The module under test is always entry 0 and the baseline entry 1. timeCalls returns its
    // summaries in this order, and both reports rely on it.
    std::vector<orvFunctionType> entries = {entry};
    if (o.baselinePath) {
        baselineModule = std::make_unique<standalone::Module>(*o.baselinePath);
        entries.push_back(baselineModule->entryPoint());
    }

    standalone::ArraySpec layout;
    layout.classId = o.type.classId;
    layout.dimensions = {o.rows, o.cols, o.planes};
    standalone::ArrayPtr image = standalone::createArray(layout);
    fillImage(image.get(), o.type.classId);
    standalone::ArrayPtr weights = doubleMatrix(plan.taps, plan.outLength, plan.weights);
    standalone::ArrayPtr indices = doubleMatrix(plan.taps, plan.outLength, plan.indices);
    standalone::ArrayPtr dim = doubleMatrix(1, 1, {static_cast<double>(o.dim)});
    // These are borrowed pointers: the four arrays above must live until the last call. Both
    // builds get the very same inputs, so their times differ by the code and not by the data.
    const std::vector<const ovArray*> inputs = {image.get(), weights.get(), indices.get(), dim.get()};

    // Each measurement's summaries: the module's, then the baseline's.
    std::vector<Summary> kernelAlone, wholeCall;
    int kernelWarmed = 0, callWarmed = 0;
    const auto measure = [&] {
        // A measurement that was not asked for leaves its vector empty, which the reports below
        // take as the sign to skip it.
        if (o.kernelAlone) kernelAlone = timeCalls(entries, inputs, true, o.warmup, o.warmupMs, o.runs, kernelWarmed);
        if (o.wholeCall) wholeCall = timeCalls(entries, inputs, false, o.warmup, o.warmupMs, o.runs, callWarmed);
    };
    // With --threads the calls run in an arena of that many threads, so that
    // TBB shares their work out as a machine of that many cores has it shared
    // out. Under the global limit alone TBB still cuts the work for every
    // core of the machine, into pieces several times smaller: on one of 15
    // cores, 1280 x 720 x 3 halved took 1.28 times the time of a process
    // pinned to one processor, and 256 x 256 x 3 1.69. (The limit stays, so
    // that a count above the machine's gets its threads.)
    if (o.threads) {
        tbb::task_arena arena(*o.threads);
        // execute returns only when measure has finished, so the summaries are complete before
        // they are reported.
        arena.execute(measure);
    } else {
        measure();
    }

    const double sourcePixels = static_cast<double>(o.rows) * static_cast<double>(o.cols);
    const double sourceSamples = sourcePixels * static_cast<double>(o.planes);
    // Exchanges the input length for the output length in the sample count: 2160 x 3840 x 3 is
    // 24,883,200 samples, and 1080 rows instead of 2160 make it 12,441,600. With 10 taps that is
    // 124,416,000 pairs.
    const double outSamples = sourceSamples / static_cast<double>(inLength) *
                              static_cast<double>(plan.outLength);
    const double pairs = outSamples * static_cast<double>(plan.taps);

    if (o.json) {
        // Names and paths pass through jsonString, because a path may contain quotes or
        // backslashes that would break the object.
        std::ostringstream out;
        out << "{\"workload\": {\"rows\": " << o.rows << ", \"cols\": " << o.cols
            << ", \"planes\": " << o.planes << ", \"dim\": " << o.dim
            << ", \"out\": " << plan.outLength << ", \"taps\": " << plan.taps
            << ", \"type\": " << jsonString(o.type.name)
            << ", \"weights\": " << jsonString(plan.description) << "}"
            << ", \"threads\": " << threads
            << ", \"hardware_threads\": " << tbb::info::default_concurrency()
            << ", \"cpu\": " << jsonString(cpuName()) << ", \"module\": " << jsonString(path)
            << ", \"source_megapixels\": " << number(sourcePixels / 1e6)
            << ", \"source_megasamples\": " << number(sourceSamples / 1e6)
            << ", \"output_samples\": " << number(outSamples);
        if (o.baselinePath) out << ", \"baseline\": " << jsonString(*o.baselinePath);
        // Adds nothing for an empty vector, one object for the module alone, and with a baseline
        // also its object and the ratios. A ratio below 1 means the module was faster: 8 ms
        // against 10 ms gives 0.8.
        const auto measurement = [&](const char* name, const std::vector<Summary>& s, int warmed) {
            if (s.empty()) return;
            out << ", \"" << name
                << "\": " << summaryJson(s[0], ratesOf(s[0], sourcePixels, sourceSamples, pairs), warmed);
            if (s.size() < 2) return;
            out << ", \"baseline_" << name
                << "\": " << summaryJson(s[1], ratesOf(s[1], sourcePixels, sourceSamples, pairs), warmed)
                << ", \"" << name << "_to_baseline\": {\"median\": " << number(s[0].medianMs / s[1].medianMs)
                << ", \"min\": " << number(s[0].minMs / s[1].minMs) << "}";
        };
        measurement("kernel_alone", kernelAlone, kernelWarmed);
        measurement("whole_call", wholeCall, callWarmed);
        out << "}\n";
        std::fputs(out.str().c_str(), stdout);
        return 0;
    }

    std::printf("workload: %llu x %llu x %llu %s, dim %d, %llu -> %llu, %s\n",
                static_cast<unsigned long long>(o.rows), static_cast<unsigned long long>(o.cols),
                static_cast<unsigned long long>(o.planes), o.type.name, o.dim,
                static_cast<unsigned long long>(inLength),
                static_cast<unsigned long long>(plan.outLength), plan.description.c_str());
    std::printf("threads: %zu of %d   cpu: %s\nmodule: %s\n", threads,
                tbb::info::default_concurrency(), cpuName().c_str(), path.c_str());
    // With a time span the number of untimed rounds is not known from the options, so this line
    // gives only the lower bounds; printSummary states the count that was reached.
    if (o.warmupMs > 0) {
        std::printf("%d timed runs after at least %d warm-up calls and %d ms of them\n", o.runs, o.warmup,
                    o.warmupMs);
    } else {
        std::printf("%d timed runs after %d warm-up calls\n", o.runs, o.warmup);
    }
    if (o.baselinePath) std::printf("baseline: %s, called in turn with the module\n", o.baselinePath->c_str());
    // Follows the same rule as its JSON counterpart: no summaries print nothing, and a second one
    // is the baseline's.
    const auto measurement = [&](const char* title, const char* meaning, const std::vector<Summary>& s,
                                 int warmed) {
        if (s.empty()) return;
        printSummary(title, meaning, s[0], ratesOf(s[0], sourcePixels, sourceSamples, pairs), warmed);
        if (s.size() < 2) return;
        // The joined title is a temporary that lives until printSummary returns, so the pointer
        // into it stays valid for the whole call.
        printSummary((std::string(title) + ", baseline").c_str(), meaning, s[1],
                     ratesOf(s[1], sourcePixels, sourceSamples, pairs), warmed);
        std::printf("  time / baseline: median %.3f   min %.3f\n", s[0].medianMs / s[1].medianMs,
                    s[0].minMs / s[1].minMs);
    };
    measurement("kernel alone", "output block reused, pages present", kernelAlone, kernelWarmed);
    measurement("whole call", "new output memory every call", wholeCall, callWarmed);
    return 0;
}

}  // namespace

int benchCommand(int argc, char** argv) {
    // Looked for before any parsing, so that help is printed even when other options on the line
    // are wrong.
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            printBenchUsage(stdout);
            return 0;
        }
    }
    // UsageError and Refused are plain structs, not derived from std::exception, so the last
    // handler would not catch them and they need their own. That last one comes after the specific
    // types and covers library failures such as running out of memory.
    try {
        return runBench(parseOptions(argc, argv));
    } catch (const UsageError& e) {
        std::fprintf(stderr, "resizedim bench: %s\n", e.message.c_str());
        return kExitUsage;
    } catch (const Refused& e) {
        std::fprintf(stderr, "resizedim bench: the module refused the call: %s: %s\n",
                     e.identifier.c_str(), e.message.c_str());
        return kExitRefused;
    } catch (const standalone::HostError& e) {
        std::fprintf(stderr, "resizedim bench: %s\n", e.message().c_str());
        return kExitUsage;
    } catch (const npy::NpyError& e) {
        std::fprintf(stderr, "resizedim bench: %s\n", e.what());
        return kExitUsage;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "resizedim bench: %s\n", e.what());
        return kExitUsage;
    }
}

}  // namespace cli
