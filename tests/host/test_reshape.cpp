// Reshaping host arrays: the two-pass resize views a C-ordered image's samples
// under other lengths.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "standalone_host.h"

namespace {

// The two pointers cannot convert to uint64_t, so the braces pick vector's range constructor and
// copy the lengths out.
std::vector<uint64_t> lengthsOf(const ovArray* array) {
    return {array->get_dimensions(), array->get_dimensions() + array->get_number_of_dimensions()};
}

TEST(ReshapeArray, KeepsTheDataUnderNewLengthsAndRefusesAnotherCount) {
    standalone::ArraySpec layout;
    layout.classId = ovUINT16_CLASS;
    layout.complex = true;
    layout.dimensions = {6, 5};
    const standalone::ArrayPtr array = standalone::createArray(layout);
    void* real = array->get_real_data();
    void* imag = array->get_imag_data();
    // Element 29 is the last of 6 x 5 = 30, so the 7 must still be found there after the reshape.
    static_cast<unsigned short*>(real)[29] = 7;

    // Splits the 6 rows into 3 x 2; the count stays 30, and both data pointers must stay the same.
    standalone::reshapeArray(array.get(), {3, 2, 5});
    EXPECT_EQ(lengthsOf(array.get()), (std::vector<uint64_t>{3, 2, 5}));
    EXPECT_EQ(array->get_real_data(), real);
    EXPECT_EQ(array->get_imag_data(), imag);
    EXPECT_EQ(static_cast<unsigned short*>(array->get_real_data())[29], 7);

    standalone::reshapeArray(array.get(), {30, 1, 1});  // trailing 1s dropped, as created
    EXPECT_EQ(lengthsOf(array.get()), (std::vector<uint64_t>{30, 1}));

    // 31 elements are one too many, and a zero length makes the count 0, not 30.
    EXPECT_THROW(standalone::reshapeArray(array.get(), {31}), std::invalid_argument);
    EXPECT_THROW(standalone::reshapeArray(array.get(), {0, 30}), std::invalid_argument);
    // A refused reshape must leave the earlier lengths in place.
    EXPECT_EQ(lengthsOf(array.get()), (std::vector<uint64_t>{30, 1}));
}

}  // namespace
