// Loads the installed module and averages samples 1 and 3 of a column.
#include <cstdio>
#include <cstring>

#include "standalone_host.h"

int main() {
    standalone::Module module(RESIZEDIM_MODULE_PATH);
    auto matrix = [](uint64_t rows, uint64_t cols, std::initializer_list<double> values) {
        standalone::ArraySpec layout;
        layout.dimensions = {rows, cols};
        standalone::ArrayPtr array = standalone::createArray(layout);
        // The copy length comes from the list alone, so a call must pass exactly rows × cols
        // values: nothing here compares the two.
        std::memcpy(array->get_real_data(), values.begin(), values.size() * sizeof(double));
        return array;
    };
    const auto image = matrix(3, 1, {1.0, 2.0, 4.0});
    const auto weights = matrix(2, 1, {0.5, 0.5});
    const auto indices = matrix(2, 1, {1.0, 3.0});
    const auto dim = matrix(1, 1, {1.0});
    // The raw pointers only borrow the arrays, so the four locals must stay alive until the call
    // returns.
    const standalone::CallResult result =
        standalone::callModule(module.entryPoint(), 1, {image.get(), weights.get(), indices.get(), dim.get()});
    if (!result.ok) {
        std::fprintf(stderr, "%s: %s\n", result.identifier.c_str(), result.message.c_str());
        return 1;
    }
    const double value = *static_cast<const double*>(result.outputs[0]->get_real_data());
    std::printf("%g\n", value);
    // Samples 1 and 3 are 1.0 and 4.0, so the sum is 0.5 · 1.0 + 0.5 · 4.0 = 2.5. Each step is
    // exact in binary, hence the comparison without a tolerance.
    return value == 2.5 ? 0 : 1;
}
