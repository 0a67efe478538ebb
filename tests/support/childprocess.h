#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

// Some things may happen only once per process (glog's initialisation, for
// one). Such tests run a registered function in a child process: the test
// executable started again with "--qn-child <name> args...".
namespace qntest {

using ChildMain = std::function<int(const QStringList& args)>;

struct ChildResult
{
    bool finished = false;
    int exitCode = -1;
    QByteArray output;  // standard output and error
};

// Rows of statements run by the sqlite3 program on `file`, columns joined by
// "|": a look at a database from beside the program, as a maintainer takes.
// It waits a few seconds for a writer's transaction.
QStringList sqlite(const QString& file, const QString& sql);

// The environment for a program a test starts: this process's, with the
// sanitizer runtimes of a sanitizer build told what the suite tells every
// test (the leak suppressions of tests/support/lsan.supp among it), however
// the test itself was started. The child's exit code then speaks of the
// child, not of a runtime set up otherwise.
QProcessEnvironment childEnvironment();

bool registerChild(const char* name, ChildMain main);
// Runs the named child with `args` in `workingDir`; waits at most `timeoutMs`.
// A `wrapper` ("unshare", "-n") starts the child through that program.
ChildResult runChild(const QString& name, const QStringList& args, const QString& workingDir,
                     int timeoutMs = 60000, const QStringList& wrapper = QStringList());
// Called by the test main; returns true when argv asked for a child, with its exit code.
bool dispatchChild(int argc, char** argv, int* exitCode);
// The child's own argc/argv, for the QCoreApplication a child creates.
int& childArgc();
char** childArgv();

}  // namespace qntest

#define QN_TEST_CHILD(name)                                                              \
    static int qnChild_##name(const QStringList& args);                                  \
    static const bool qnChildRegistered_##name = ::qntest::registerChild(#name, qnChild_##name); \
    static int qnChild_##name(const QStringList& args)
