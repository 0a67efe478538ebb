#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include "childprocess.h"

// Tests that change routes or links do it in a network namespace of their
// own: the test starts itself again through "unshare -n" and passes its own
// namespace id, and the child refuses to act while it still sees that id.
namespace qntest {

// Exit code of a child that found itself still in the host's namespace.
constexpr int kStillInHostNamespace = 3;

// This process's network namespace ("net:[4026531840]"), or empty.
QString netNamespace();

// Why no network namespace of our own can be made here, or empty. With
// `withVeth` the probe also makes a veth pair inside a new namespace.
QString netNamespaceUnavailable(bool withVeth = false);

// Starts the named child in a new network namespace, with this namespace's
// id as its first argument.
ChildResult runInOwnNetNamespace(const QString& child, int timeoutMs = 60000);

// For a child: true when `args.first()` (the parent's namespace) is not ours.
// Prints why not otherwise.
bool inOwnNetNamespace(const QStringList& args);

// Checks inside a child; failures are printed for the parent's message.
class ChildChecks
{
public:
    bool expect(bool condition, const QString& what);
    int exitCode() const { return _failed ? 1 : 0; }

private:
    bool _failed = false;
};

}  // namespace qntest
