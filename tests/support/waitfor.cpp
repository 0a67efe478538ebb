#include "waitfor.h"

namespace qntest {

int slowdown()
{
    // Compiled in, so a sanitizer test run by hand, outside ctest, keeps the
    // same bounds; the environment may still ask for more room.
    static const int factor = [] {
        bool set = false;
        const int asked = qEnvironmentVariableIntValue("QUARNEL_TEST_SLOWDOWN", &set);
        return std::max(1, set ? asked : QUARNEL_TEST_BUILD_SLOWDOWN);
    }();
    return factor;
}

}  // namespace qntest
