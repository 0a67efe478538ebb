// What a newcomer types from the READMEs runs on a fresh Debian 12 with the
// packages of scripts/packages.txt: every program a README's code blocks call
// is a program of the tree (a script, or one the build makes), a shell
// builtin, or comes from a listed package or one every Debian has
// (essential or required).
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include "readme.h"
#include "testsupport.h"

namespace {

// Runs the program and waits at most 30 s, then returns its standard output, decoded in the local
// encoding and trimmed. When `ok` is given, it is true only for a normal exit with code 0.
// Whatever was read is still returned on a timeout or a failure.
QString output(const QString& program, const QStringList& arguments, bool* ok = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    const bool finished = process.waitForFinished(30000);
    if (ok)
        *ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// Reads one package name per line. Text from the first '#' on is dropped, the rest is trimmed, and
// blank lines are skipped, so "xvfb   # for the GUI tests" gives "xvfb". An unreadable file gives
// an empty set.
QSet<QString> listedPackages()
{
    QSet<QString> packages;
    QFile file(qntest::sourceDir() + QStringLiteral("/scripts/packages.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return packages;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw.left(raw.indexOf('#') < 0 ? raw.size() : raw.indexOf('#')))
                                 .trimmed();
        if (!line.isEmpty())
            packages.insert(line);
    }
    return packages;
}

// The packages dpkg says own `path` (merged /usr: "/bin/x" may be listed as
// "/usr/bin/x" or the other way round).
QStringList owners(const QString& path)
{
    // The candidates are the path as given and its canonical form with links resolved. The
    // canonical form is empty for a path that does not exist. The loop runs over a copy, so
    // appending the other /usr form of each does not disturb it: "/bin/sh" adds "/usr/bin/sh" and
    // "/usr/bin/dash" adds "/bin/dash".
    QStringList candidates{path, QFileInfo(path).canonicalFilePath()};
    for (const QString& p : QStringList(candidates)) {
        if (p.startsWith(QLatin1String("/usr/")))
            candidates << p.mid(4);
        else if (!p.isEmpty())
            candidates << QStringLiteral("/usr") + p;
    }
    // The first candidate that dpkg -S answers for successfully decides the result. Candidates
    // that it does not know are skipped, and an empty list means none was known.
    for (const QString& candidate : candidates) {
        if (candidate.isEmpty())
            continue;
        bool ok = false;
        const QString found = output(QStringLiteral("dpkg"), {QStringLiteral("-S"), candidate}, &ok);
        if (!ok)
            continue;
        QStringList packages;
        // "pkg1, pkg2:amd64: /usr/bin/x", one line per path
        const QString first = found.split(QLatin1Char('\n')).value(0);
        // Only the first line counts. Example: "pkg1, pkg2:amd64: /usr/bin/x" is cut before its
        // last ": " to "pkg1, pkg2:amd64". That splits at ", " into "pkg1" and "pkg2:amd64", and
        // each keeps its part before ':', giving "pkg1" and "pkg2".
        for (const QString& p : first.left(first.lastIndexOf(QStringLiteral(": "))).split(QStringLiteral(", ")))
            packages << p.section(QLatin1Char(':'), 0, 0).trimmed();
        return packages;
    }
    return {};
}

// dpkg-query prints something like "yes required". A blank Essential field gives " required",
// which still splits into "" and "required", so the Priority check works. An unknown package
// prints nothing, and the result is false.
bool onEveryDebian(const QString& package)
{
    const QString fields =
        output(QStringLiteral("dpkg-query"), {QStringLiteral("-W"), QStringLiteral("-f=${Essential} ${Priority}"), package});
    const QStringList parts = fields.split(QLatin1Char(' '));
    return parts.value(0) == QLatin1String("yes") || parts.value(1) == QLatin1String("required");
}

// Empty when `program` may be called; otherwise why not.
QString whyMissing(const QString& program, const QSet<QString>& listed)
{
    // A name with a slash that is not absolute must be an executable file of the checkout. For
    // "build/bin/x", mid(5) keeps the slash, giving the build folder followed by "/bin/x".
    // Absolute names go on to the package checks.
    if (program.contains(QLatin1Char('/')) && !program.startsWith(QLatin1Char('/'))) {
        // Relative to the checkout; "build/" is the build folder.
        const QString path = program.startsWith(QLatin1String("build/"))
                                 ? qntest::buildDir() + program.mid(5)
                                 : qntest::sourceDir() + QLatin1Char('/') + program;
        const QFileInfo info(path);
        return info.isFile() && info.isExecutable() ? QString() : QStringLiteral("no such program in the tree");
    }
    // The name is passed to bash as $1, not pasted into the script, so it is never parsed as shell
    // code. Only "builtin" and "keyword" are accepted at this point; "file" and other kinds go on.
    const QString kind = output(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("type -t -- \"$1\""),
                                                         QStringLiteral("bash"), program});
    if (kind == QLatin1String("builtin") || kind == QLatin1String("keyword"))
        return QString();
    // A bare name counts as the build's own program when the build's bin folder has an executable
    // of that name. This is checked before the search in PATH.
    if (!program.contains(QLatin1Char('/')) && QFileInfo(qntest::buildDir() + QStringLiteral("/bin/") + program).isExecutable())
        return QString();  // a program the build makes
    // Absolute names are taken as they stand; otherwise command -v finds the name in PATH, and
    // gives empty output when there is none.
    const QString path = program.startsWith(QLatin1Char('/'))
                             ? program
                             : output(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("command -v -- \"$1\""),
                                                               QStringLiteral("bash"), program});
    if (path.isEmpty() || !QFileInfo(path).isExecutable())
        return QStringLiteral("not installed here, and no program of the tree");
    const QStringList packages = owners(path);
    if (packages.isEmpty())
        return path + QStringLiteral(" belongs to no package");
    // One owning package that is listed, essential or required is enough.
    for (const QString& package : packages) {
        if (listed.contains(package) || onEveryDebian(package))
            return QString();
    }
    return path + QStringLiteral(" comes from ") + packages.join(QStringLiteral(", ")) +
           QStringLiteral(", which scripts/packages.txt does not list");
}

// Collects every README.md below the source folder as a relative path, sorted so that failures
// come in a stable order. The prefix test "build" also skips any top-level folder whose name
// begins with "build".
QStringList readmes()
{
    QStringList found;
    const QDir source(qntest::sourceDir());
    QDirIterator it(qntest::sourceDir(), {QStringLiteral("README.md")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString relative = source.relativeFilePath(it.next());
        // Build folders and checkouts of their own are not the tree's.
        if (relative.startsWith(QLatin1String("build")) || relative.startsWith(QLatin1String("fuzz-build")) ||
            relative.startsWith(QLatin1String(".git/")))
            continue;
        found << relative;
    }
    found.sort();
    return found;
}

// An empty package list means packages.txt could not be read, so the test stops rather than
// reporting every package as unlisted.
TEST(Readmes, EveryProgramTheirCodeBlocksCallIsInTheTreeOrAListedPackage)
{
    const QSet<QString> listed = listedPackages();
    ASSERT_FALSE(listed.isEmpty());
    const QStringList files = readmes();
    // The top-level README must be among the files found, which shows the search worked; on
    // failure the message lists what was found.
    ASSERT_TRUE(files.contains(QStringLiteral("README.md"))) << files.join(QLatin1Char(' ')).toStdString();
    int checked = 0;
    for (const QString& file : files) {
        for (const QStringList& block : qntest::shellBlocks(qntest::sourceDir() + QLatin1Char('/') + file)) {
            for (const QString& line : block) {
                for (const QString& program : qntest::calledPrograms(line)) {
                    ++checked;
                    const QString why = whyMissing(program, listed);
                    // Each failure names the README, the whole line, the program and the reason,
                    // and the loop goes on, so one run reports every missing program.
                    EXPECT_TRUE(why.isEmpty()) << file.toStdString() << ": \"" << line.toStdString() << "\": "
                                               << program.toStdString() << ": " << why.toStdString();
                }
            }
        }
    }
    // Guards against the block or line parsing silently finding nothing, which would pass the loop
    // above vacuously.
    EXPECT_GT(checked, 5) << "the READMEs show the commands to type";
}

// The check itself: a program only some machines have is named.
TEST(Readmes, AProgramOfNoListedPackageIsNamed)
{
    // Checks whyMissing in both directions: a script of the tree, a builtin, a required package
    // and a listed package pass, while a missing script and an unknown name fail. The last check
    // shows that taking xvfb out of the list turns xvfb-run into a failure whose reason mentions
    // xvfb.
    const QSet<QString> listed = listedPackages();
    EXPECT_TRUE(whyMissing(QStringLiteral("scripts/run"), listed).isEmpty());
    EXPECT_TRUE(whyMissing(QStringLiteral("printf"), listed).isEmpty());
    EXPECT_TRUE(whyMissing(QStringLiteral("touch"), listed).isEmpty()) << "coreutils is on every Debian";
    EXPECT_TRUE(whyMissing(QStringLiteral("xvfb-run"), listed).isEmpty()) << "xvfb is listed";
    EXPECT_FALSE(whyMissing(QStringLiteral("scripts/no-such-script"), listed).isEmpty());
    EXPECT_FALSE(whyMissing(QStringLiteral("quarnel-no-such-program"), listed).isEmpty());
    QSet<QString> withoutXvfb = listed;
    withoutXvfb.remove(QStringLiteral("xvfb"));
    EXPECT_NE(whyMissing(QStringLiteral("xvfb-run"), withoutXvfb).indexOf(QLatin1String("xvfb")), -1);
}

// One case of calledPrograms: `name` labels a failure, `line` is the input, and `programs` is the
// expected list, in order.
struct LineCase
{
    const char* name;
    const char* line;
    QStringList programs;
};

TEST(Readmes, ProgramsOfAShellLine)
{
    // As the expectations show, programs inside substitutions come after the command's own ("sleep
    // date printf id"). Assignments, redirection targets and single-quoted text yield nothing, and
    // "fi" is reported like a command.
    const LineCase cases[] = {
        {"one command", "scripts/run     # installs what is missing", {"scripts/run"}},
        {"pipe", "printf 'set 1\\n' | nc -q1 127.0.0.1 <control port>", {"printf", "nc"}},
        {"and, or, sequence", "a && b || c; d & e", {"a", "b", "c", "d", "e"}},
        {"assignments first", "FOO=1 BAR='x y' cmd --flag=2", {"cmd"}},
        {"substitution", "echo \"$(date)\" `hostname` 'no $(run)'", {"echo", "date", "hostname"}},
        {"unquoted substitution", "x=$(date +%s) sleep 1 $(printf '%s' \"$(id -u)\")", {"sleep", "date", "printf", "id"}},
        {"subshell", "(cd build && ninja)", {"cd", "ninja"}},
        {"redirections", "cmd 2>&1 >/dev/null | tee log &> all", {"cmd", "tee"}},
        {"keywords", "if test -e f; then rm f; fi", {"test", "rm", "fi"}},
        {"quoted separators", "echo 'a | b; c' \"d && e\"", {"echo"}},
        {"comment only", "# nothing to run", {}},
        {"empty", "", {}},
    };
    // Both lists are compared as space-joined strings, so a mismatch prints both readably.
    for (const LineCase& c : cases)
        EXPECT_EQ(qntest::calledPrograms(QString::fromUtf8(c.line)).join(QLatin1Char(' ')).toStdString(),
                  c.programs.join(QLatin1Char(' ')).toStdString())
            << c.name;
}

TEST(Readmes, ShellBlocksOfMarkdown)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("README.md")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The expected result shows the Markdown rules. An indented line right after text is no block.
    // Indented lines split by a blank line stay one block, with the blank kept as an empty entry.
    // List continuations and a json fence are ignored, while sh and unlabelled fences each make a
    // block.
    file.write("# Title\n"
               "text\n"
               "    not a block: no blank line before\n"
               "\n"
               "    first --a\n"
               "\n"
               "    first --b\n"
               "\n"
               "- a list item\n"
               "  continued\n"
               "\n"
               "```json\n{\"a\": 1}\n```\n"
               "```sh\nsecond\n```\n"
               "```\nthird\n```\n");
    file.close();
    const QList<QStringList> blocks = qntest::shellBlocks(file.fileName());
    QStringList joined;
    for (const QStringList& block : blocks)
        joined << block.join(QLatin1Char('|'));
    EXPECT_EQ(joined.join(QStringLiteral(" / ")).toStdString(), "first --a||first --b / second / third");
}

}  // namespace
