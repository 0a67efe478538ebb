/*
 * Registers the fake as the global account guard for its lifetime, and clears it only if it is
 * still installed.
 */
#include "fakeaccountguard.h"

namespace qntest {

FakeAccountGuard::FakeAccountGuard() { AccountGuardApi::install(this); }

FakeAccountGuard::~FakeAccountGuard()
{
    if (AccountGuardApi::instance() == this)
        AccountGuardApi::install(nullptr);
}

}  // namespace qntest
