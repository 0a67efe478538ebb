#pragma once

// One include for tests: the fakes the test main installs for every test, the
// temporary program folder, scripted prompts, free ports and child processes.
#include "artifacts.h"
#include "childprocess.h"
#include "fakeaccountguard.h"
#include "fakerecordsink.h"
#include "fakeregisters.h"
#include "fakeroieditor.h"
#include "fakes.h"
#include "faketemperaturedata.h"
#include "fakewindow.h"
#include "freeport.h"
#include "glyphcheck.h"
#include "logcapture.h"
#include "renamedfont.h"
#include "scriptedprompts.h"
#include "tempprogramdir.h"
#include "waitfor.h"

namespace qntest {

FakeCommandRunner& commands();
FakeSystemActions& actions();
FakeHwAccess& hw();
FakeNetRoutes& routes();
ScriptedPrompts& prompts();

// The build and source folders, for tests that need built resources.
QString buildDir();
QString sourceDir();

// Gives a process-wide value another one while it lives, then the old one back.
template <class T>
class ScopedValue
{
public:
    ScopedValue(T& value, T during) : _value(value), _before(value) { _value = std::move(during); }
    ~ScopedValue() { _value = std::move(_before); }
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;

private:
    T& _value;
    T _before;
};

}  // namespace qntest
