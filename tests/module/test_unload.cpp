// Loading, calling and unloading the module repeatedly, in a program that
// does not itself link TBB: the module brings TBB in, and unloading must not
// take it away from under TBB's running worker threads.
#include <vector>

#include <gtest/gtest.h>

#include "host_arrays.h"

namespace {

using namespace testing_support;

TEST(Loading, ModuleCanBeUnloadedAndLoadedAgainAfterParallelCalls) {
    const ArrayPtr image = makeArray<double>({64, 64}, std::vector<double>(64 * 64, 1.0));
    const ArrayPtr weights = makeArray<double>({1, 32}, std::vector<double>(32, 1.0));
    const ArrayPtr indices = makeArray<double>({1, 32}, std::vector<double>(32, 3.0));
    for (int round = 0; round < 5; ++round) {
        standalone::Module loaded(RESIZEDIM_MODULE_PATH);
        for (double dim : {1.0, 2.0}) {
            const CallResult r = standalone::callModule(
                loaded.entryPoint(), 1, {image.get(), weights.get(), indices.get(), scalar(dim).get()});
            ASSERT_TRUE(r.ok) << r.identifier;
            EXPECT_EQ(realData<double>(r.outputs[0].get()), std::vector<double>(32 * 64, 1.0));
        }
    }
}

}  // namespace
