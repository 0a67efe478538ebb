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
#include "logcapture.h"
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

}  // namespace qntest
