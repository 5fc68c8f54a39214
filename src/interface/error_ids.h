// Identifiers and messages of every refusal of the module.
#ifndef RESIZEDIM_INTERFACE_ERROR_IDS_H
#define RESIZEDIM_INTERFACE_ERROR_IDS_H

namespace resizedim {

// Both pointers refer to string literals in the constants below, so a Refusal owns nothing and can
// be constexpr.
struct Refusal {
    const char* identifier;
    const char* message;
};

constexpr Refusal kWrongInputCount{"Zarest:resizeDim:wrongInputCount",
                                   "Four inputs are required: image, weights, indices and dimension."};
constexpr Refusal kInvalidImage{"Zarest:resizeDim:invalidImage",
                                "First input must be a full numeric or logical array."};
constexpr Refusal kTooManyDims{"Zarest:resizeDim:tooManyDims",
                               "First input must be two- or three-dimensional."};
// Covers three conditions at once: stored class, dimension count and sparse storage.
constexpr Refusal kBadWeights{"Zarest:resizeDim:badWeights",
                              "Weights must be a full two-dimensional double array."};
// Raised for the stored class or sparse storage; a dimension count that differs from the weights'
// gives kSizeMismatch.
constexpr Refusal kBadIndices{"Zarest:resizeDim:badIndices",
                              "Indices must be a full two-dimensional double array."};
constexpr Refusal kSizeMismatch{"Zarest:resizeDim:sizeMismatch",
                                "Weights and indices must be the same size."};
constexpr Refusal kInvalidDim{"Zarest:resizeDim:invalidDim", "Invalid dimension is specified."};
// Raised by dispatchByClass, so later than the refusals of validateInputs.
constexpr Refusal kInvalidInputClass{"Zarest:resizeDim:invalidInputClass",
                                     "Input image must be numeric or logical."};
// Compared before truncation's effect matters: for a length of 100, 100.9 passes and selects
// position 100, while 0.9 and 101 are refused.
constexpr Refusal kIndexOutOfRange{
    "Zarest:resizeDim:indexOutOfRange",
    "Indices must lie between 1 and the length of the resized dimension."};

// Raises the refusal through the host; does not return.
[[noreturn]] void refuse(const Refusal& refusal);

}  // namespace resizedim

#endif
