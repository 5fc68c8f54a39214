#include "float_rounding.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#else
#include <cfenv>
#endif

namespace resizedim {

bool singlesRoundToNearest() {
#if defined(__x86_64__) || defined(_M_X64)
    // The vector instructions follow MXCSR, which a caller may set apart from
    // the x87 control word that fegetround reads on x86, so its rounding
    // field is read itself (bits 13 and 14; 0 is to nearest).
    constexpr unsigned kRoundingField = 0x6000u;
    return (_mm_getcsr() & kRoundingField) == 0;
#else
    return std::fegetround() == FE_TONEAREST;
#endif
}

ByteEstimates forThisThread(const ByteEstimates& estimates) {
    ByteEstimates here = estimates;
    if (here.nearestLimits != nullptr && singlesRoundToNearest()) here.limits = here.nearestLimits;
    return here;
}

}  // namespace resizedim
