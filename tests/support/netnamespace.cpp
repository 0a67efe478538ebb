/*
 * Supports tests that must run in a network namespace of their own. netNamespaceUnavailable tells
 * the parent whether such a namespace can be made, and runInOwnNetNamespace restarts a child
 * through unshare -n with the parent's namespace link as its argument. inOwnNetNamespace lets the
 * child compare that argument with its own link. ChildChecks collects failures inside the child
 * and prints each one so the parent can show it.
 */
#include "netnamespace.h"

#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>

#include <cstdio>
#include <unistd.h>

namespace qntest {

QString netNamespace()
{
    // The buffer is zeroed and one byte is kept back, and the returned length is used, because
    // readlink does not terminate the text.
    char link[128] = {};
    const ssize_t n = ::readlink("/proc/self/ns/net", link, sizeof(link) - 1);
    return n > 0 ? QString::fromLatin1(link, int(n)) : QString();
}

QString netNamespaceUnavailable(bool withVeth)
{
    if (::geteuid() != 0)
        return QStringLiteral("needs root to make a network namespace");
    if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty())
        return QStringLiteral("unshare or ip not installed");
    if (netNamespace().isEmpty())
        return QStringLiteral("no /proc/self/ns/net");
    // unshare -n runs one command in a fresh namespace; with a veth pair requested, it tries to
    // create qnprobe0/qnprobe1 there, and the pair goes away with that namespace.
    QStringList probeArgs{QStringLiteral("-n")};
    if (withVeth) {
        probeArgs << QStringLiteral("ip") << QStringLiteral("link") << QStringLiteral("add")
                  << QStringLiteral("qnprobe0") << QStringLiteral("type") << QStringLiteral("veth")
                  << QStringLiteral("peer") << QStringLiteral("name") << QStringLiteral("qnprobe1");
    } else {
        probeArgs << QStringLiteral("true");
    }
    QProcess probe;
    probe.start(QStringLiteral("unshare"), probeArgs);
    // A probe that runs past 10 s, crashes or exits non-zero counts as unavailable.
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit
        || probe.exitCode() != 0) {
        return withVeth ? QStringLiteral("no veth pairs in a new network namespace here")
                        : QStringLiteral("unshare -n is not permitted here");
    }
    return QString();
}

ChildResult runInOwnNetNamespace(const QString& child, int timeoutMs)
{
    return runChild(child, {netNamespace()}, QDir::currentPath(), timeoutMs,
                    {QStringLiteral("unshare"), QStringLiteral("-n")});
}

bool inOwnNetNamespace(const QStringList& args)
{
    const QString own = netNamespace();
    // A missing argument, an unreadable own id, or an id equal to the parent's all mean the child
    // is not isolated.
    if (args.isEmpty() || own.isEmpty() || own == args.first()) {
        std::printf("refusing: not in a network namespace of its own\n");
        // Flushed at once so the reason reaches the parent's captured output before the child
        // exits.
        std::fflush(stdout);
        return false;
    }
    return true;
}

bool ChildChecks::expect(bool condition, const QString& what)
{
    if (!condition) {
        std::printf("FAILED: %s\n", qPrintable(what));
        std::fflush(stdout);
        // Failures accumulate, and exitCode turns any one of them into 1.
        _failed = true;
    }
    return condition;
}

}  // namespace qntest
