/*
 * Turns a class id known only at run time into an element type fixed at compile time. Each link
 * pairs one id with one type; the chain is tried in order, and the matching link runs the request
 * with its type. An id that matches no link ends in a refusal.
 */
#include "dispatch_by_class.h"

#include "error_ids.h"

namespace resizedim {

namespace {

// One link of the chain: runs the request when the class matches.
template <ovClassID kClass, typename T>
struct ClassLink {
    static bool tryRun(ovClassID classId, const ResizeRequest& request) {
        if (classId != kClass) return false;
        request.run<T>();
        return true;
    }
};

template <typename... Links>
bool runFirstMatch(ovClassID classId, const ResizeRequest& request) {
    // The fold over || stops at the first link that returns true: ovSINGLE_CLASS fails the double
    // link, runs as float, and the seven links after it are not tried.
    return (Links::tryRun(classId, request) || ...);
}

}  // namespace

void dispatchByClass(ovClassID classId, const ResizeRequest& request) {
    const bool ran = runFirstMatch<ClassLink<ovDOUBLE_CLASS, double>,
                                   ClassLink<ovSINGLE_CLASS, float>,
                                   ClassLink<ovUINT8_CLASS, unsigned char>,
                                   ClassLink<ovUINT16_CLASS, unsigned short>,
                                   ClassLink<ovUINT32_CLASS, unsigned int>,
                                   ClassLink<ovINT8_CLASS, signed char>,
                                   ClassLink<ovINT16_CLASS, short>,
                                   ClassLink<ovINT32_CLASS, int>,
                                   ClassLink<ovLOGICAL_CLASS, unsigned char>>(classId, request);
    if (!ran) refuse(kInvalidInputClass);
}

}  // namespace resizedim
