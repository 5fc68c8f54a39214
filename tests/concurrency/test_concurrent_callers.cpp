// Several host threads call the module at once, with different images,
// classes and dimensions, each call running TBB work of its own, and every
// outcome must be the one the same call has when it runs alone: the same
// class, lengths and samples bit for bit, or the same refusal. Refusals are
// in the mix, so that calls are reclaimed on some threads while others are
// computing. Built with ThreadSanitizer (against a TBB built with it too), the
// test also shows that no two calls share unsynchronised state.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "host_arrays.h"
#include "random_samples.h"

namespace {

using namespace testing_support;

constexpr int kThreads = 8;
constexpr int kRounds = 4;

struct Job {
    std::string name;
    ArrayPtr image, weights, indices, dim;
};

// What a call gives, in a form that can be compared.
struct Outcome {
    bool ok = false;
    std::string identifier;
    int32_t classId = 0;
    std::vector<uint64_t> lengths;
    std::vector<unsigned char> real, imag;

    bool operator==(const Outcome& o) const {
        return ok == o.ok && identifier == o.identifier && classId == o.classId && lengths == o.lengths &&
               real == o.real && imag == o.imag;
    }
};

Outcome outcomeOf(const CallResult& r) {
    Outcome out;
    out.ok = r.ok && r.unreleasedBlocks == 0 && r.unreleasedArrays == 0;
    out.identifier = r.identifier;
    if (!r.ok || r.outputs.empty() || !r.outputs[0]) return out;
    const ovArray* a = r.outputs[0].get();
    out.classId = a->get_stored_class_id();
    out.lengths = lengthsOf(a);
    const size_t bytes = ovGetNumberOfElements(a) *
                         standalone::elementSize(static_cast<ovClassID>(out.classId));
    const auto* re = static_cast<const unsigned char*>(a->get_real_data());
    out.real.assign(re, re + bytes);
    if (a->get_imag_data() != nullptr) {
        const auto* im = static_cast<const unsigned char*>(a->get_imag_data());
        out.imag.assign(im, im + bytes);
    }
    return out;
}

Outcome call(const Job& job) { return outcomeOf(callModule(job.image, job.weights, job.indices, job.dim)); }

template <typename T>
ArrayPtr randomImage(ovClassID classId, const std::vector<uint64_t>& dims, bool complex, std::mt19937_64& rng) {
    size_t count = 1;
    for (uint64_t d : dims) count *= d;
    ArraySpec layout;
    layout.classId = classId;
    layout.dimensions = dims;
    return makeArray<T>(layout, randomSamples<T>(count, rng),
                        complex ? randomSamples<T>(count, rng) : std::vector<T>{});
}

// Weights that overshoot, so that integer sums saturate; fractional indices
// over the whole resized length.
void addPlan(Job& job, uint64_t taps, uint64_t outLength, uint64_t length, std::mt19937_64& rng) {
    std::vector<double> weights(taps * outLength), indices(taps * outLength);
    std::uniform_real_distribution<double> weight(-0.6, 1.4);
    std::uniform_real_distribution<double> position(1.0, static_cast<double>(length) + 0.999);
    for (size_t e = 0; e < weights.size(); ++e) {
        weights[e] = weight(rng);
        indices[e] = position(rng);
    }
    job.weights = makeArray<double>({taps, outLength}, weights);
    job.indices = makeArray<double>({taps, outLength}, indices);
}

std::vector<Job> makeJobs() {
    std::mt19937_64 rng(2024);
    struct Shape {
        const char* name;
        ovClassID classId;
        std::vector<uint64_t> dims;
        bool complex;
        double dim;
        uint64_t taps, outLength;
    };
    const std::vector<Shape> shapes = {
        {"double 61x83x3 rows", ovDOUBLE_CLASS, {61, 83, 3}, false, 1, 7, 45},
        {"double 61x83x3 columns", ovDOUBLE_CLASS, {61, 83, 3}, false, 2, 7, 45},
        {"single complex 40x50 rows", ovSINGLE_CLASS, {40, 50}, true, 1, 4, 97},
        {"single 33x130 columns", ovSINGLE_CLASS, {33, 130}, false, 2, 6, 64},
        {"uint8 120x90x3 columns", ovUINT8_CLASS, {120, 90, 3}, false, 2, 4, 41},
        {"uint8 120x90x3 rows", ovUINT8_CLASS, {120, 90, 3}, false, 1, 5, 60},
        {"int16 complex 17x200 columns", ovINT16_CLASS, {17, 200}, true, 2, 9, 17},
        {"uint16 256x7 rows", ovUINT16_CLASS, {256, 7}, false, 1, 3, 129},
        {"int32 50x50x2 columns", ovINT32_CLASS, {50, 50, 2}, false, 2, 2, 100},
        {"uint32 70x40 rows", ovUINT32_CLASS, {70, 40}, false, 1, 8, 33},
        {"int8 30x300 columns", ovINT8_CLASS, {30, 300}, false, 2, 5, 150},
        {"logical 64x64 rows", ovLOGICAL_CLASS, {64, 64}, false, 1, 3, 128},
    };
    std::vector<Job> jobs;
    for (const Shape& s : shapes) {
        Job job;
        job.name = s.name;
        switch (s.classId) {
            case ovDOUBLE_CLASS: job.image = randomImage<double>(s.classId, s.dims, s.complex, rng); break;
            case ovSINGLE_CLASS: job.image = randomImage<float>(s.classId, s.dims, s.complex, rng); break;
            case ovUINT8_CLASS: job.image = randomImage<unsigned char>(s.classId, s.dims, s.complex, rng); break;
            case ovINT16_CLASS: job.image = randomImage<short>(s.classId, s.dims, s.complex, rng); break;
            case ovUINT16_CLASS: job.image = randomImage<unsigned short>(s.classId, s.dims, s.complex, rng); break;
            case ovINT32_CLASS: job.image = randomImage<int>(s.classId, s.dims, s.complex, rng); break;
            case ovUINT32_CLASS: job.image = randomImage<unsigned int>(s.classId, s.dims, s.complex, rng); break;
            case ovINT8_CLASS: job.image = randomImage<signed char>(s.classId, s.dims, s.complex, rng); break;
            default: {  // logical: 0 or 1
                std::vector<unsigned char> bits = randomSamples<unsigned char>(s.dims[0] * s.dims[1], rng);
                for (unsigned char& b : bits) b &= 1;
                ArraySpec layout;
                layout.classId = ovLOGICAL_CLASS;
                layout.dimensions = s.dims;
                job.image = makeArray<unsigned char>(layout, bits);
            }
        }
        addPlan(job, s.taps, s.outLength, s.dim == 1 ? s.dims[0] : s.dims[1], rng);
        job.dim = scalar(s.dim);
        jobs.push_back(std::move(job));
    }

    // Refused after the output and the index table were made.
    Job beyond;
    beyond.name = "last index beyond the rows";
    beyond.image = randomImage<double>(ovDOUBLE_CLASS, {80, 60}, false, rng);
    addPlan(beyond, 4, 90, 80, rng);
    static_cast<double*>(beyond.indices->get_real_data())[4 * 90 - 1] = 81.0;
    beyond.dim = scalar(1);
    jobs.push_back(std::move(beyond));

    Job wide;
    wide.name = "int64 image";
    wide.image = randomImage<long long>(ovINT64_CLASS, {80, 60}, false, rng);
    addPlan(wide, 4, 90, 60, rng);
    wide.dim = scalar(2);
    jobs.push_back(std::move(wide));
    return jobs;
}

TEST(ConcurrentCallers, EveryOutcomeEqualsTheSameCallRunAlone) {
    const std::vector<Job> jobs = makeJobs();
    std::vector<Outcome> alone;
    for (const Job& job : jobs) alone.push_back(call(job));
    size_t refused = 0;
    for (size_t k = 0; k < jobs.size(); ++k) {
        SCOPED_TRACE(jobs[k].name);
        refused += alone[k].ok ? 0 : 1;
        EXPECT_TRUE(alone[k].ok || !alone[k].identifier.empty());
    }
    ASSERT_EQ(refused, 2u) << "the two refusals, and only they, are refused";

    const size_t arraysBefore = standalone::liveArrayCount();
    const size_t blocksBefore = standalone::liveBlockCount();

    std::atomic<int> waiting{kThreads};
    std::vector<std::vector<std::string>> mismatches(kThreads);
    std::vector<size_t> calls(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Start together, so that the first calls are in flight at once.
            waiting.fetch_sub(1);
            while (waiting.load() > 0) std::this_thread::yield();
            // Each thread takes the jobs in an order of its own, every round.
            std::mt19937 rng(static_cast<unsigned>(t));
            std::vector<size_t> order(jobs.size());
            for (size_t k = 0; k < order.size(); ++k) order[k] = k;
            for (int round = 0; round < kRounds; ++round) {
                std::shuffle(order.begin(), order.end(), rng);
                for (size_t k : order) {
                    if (!(call(jobs[k]) == alone[k])) mismatches[t].push_back(jobs[k].name);
                    ++calls[t];
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(calls[t], kRounds * jobs.size());
        for (const std::string& name : mismatches[t]) ADD_FAILURE() << "thread " << t << ": " << name;
    }
    EXPECT_EQ(standalone::liveArrayCount(), arraysBefore);
    EXPECT_EQ(standalone::liveBlockCount(), blocksBefore);
}

// A host may call the module from its own TBB tasks. A thread that waits in
// a call's parallel loop then takes other tasks, so another call can start
// on it before the first has returned: the calls must not disturb each other
// (the second must leave alone what the first keeps for its thread).
TEST(ConcurrentCallers, CallsFromInsideTbbTasksEqualTheSameCallRunAlone) {
    const std::vector<Job> jobs = makeJobs();
    std::vector<Outcome> alone;
    for (const Job& job : jobs) alone.push_back(call(job));
    constexpr size_t kCalls = 16 * kRounds;
    std::vector<std::string> mismatches(jobs.size() * kCalls);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, mismatches.size(), 1), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t n = r.begin(); n != r.end(); ++n) {
            const size_t k = (n * 7) % jobs.size();  // neighbouring tasks take different jobs
            if (!(call(jobs[k]) == alone[k])) mismatches[n] = jobs[k].name;
        }
    });
    for (const std::string& name : mismatches) {
        if (!name.empty()) ADD_FAILURE() << name;
    }
}

}  // namespace
