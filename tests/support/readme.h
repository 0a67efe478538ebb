#pragma once

// The shell commands a README shows a reader, for tests that check them or
// follow them as a newcomer would.

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace qntest {

// The shell code blocks of a Markdown file, each as its lines: blocks
// indented by four spaces, and fenced blocks with no language or with sh,
// bash, shell or console. The indentation is removed; an unreadable file
// gives none.
QList<QStringList> shellBlocks(const QString& markdownPath);

// The programs a shell line calls: the first word of every command of it
// (split at |, ;, &, && and ||, and inside $( ) and back quotes), after
// variable assignments and the words if, then, else, elif, do, while, until,
// !, time and exec; quoted text and comments are skipped.
QStringList calledPrograms(const QString& line);

}  // namespace qntest
