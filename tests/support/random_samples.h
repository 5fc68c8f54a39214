// Random element values for the module tests.
#ifndef RESIZEDIM_TESTS_RANDOM_SAMPLES_H
#define RESIZEDIM_TESTS_RANDOM_SAMPLES_H

#include <cstddef>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

namespace testing_support {

// Integers uniform over the whole type, so that sums saturate; floating-point
// values uniform in [-1000, 1000).
template <typename T>
std::vector<T> randomSamples(size_t count, std::mt19937_64& rng) {
    std::vector<T> values(count);
    for (T& v : values) {
        if constexpr (std::is_floating_point_v<T>) {
            v = static_cast<T>(std::uniform_real_distribution<double>(-1000.0, 1000.0)(rng));
        } else {
            v = static_cast<T>(std::uniform_int_distribution<long long>(
                std::numeric_limits<T>::min(), std::numeric_limits<T>::max())(rng));
        }
    }
    return values;
}

}  // namespace testing_support

#endif
