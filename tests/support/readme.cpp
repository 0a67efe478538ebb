/*
 * Finds the shell code blocks in a Markdown file and breaks a shell line into the programs it
 * runs. shellBlocks reads the file once, tracking whether it is inside a fence and whether that
 * fence is a shell one, and gathers indented blocks between fences. A shared flush step trims
 * trailing blank lines and keeps only non-empty blocks. calledPrograms splits one line into
 * commands and words, recursing into command substitutions, then keeps the first word of each
 * command that is not an assignment or a keyword.
 */
#include "readme.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QTextStream>

namespace qntest {

QList<QStringList> shellBlocks(const QString& markdownPath)
{
    QList<QStringList> blocks;
    QFile file(markdownPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return blocks;
    QTextStream in(&file);
    // Decodes as UTF-8 whatever the locale, so non-ASCII text in the file splits the same way
    // everywhere.
    in.setCodec("UTF-8");
    // Splitting on '\n' alone is enough because Text mode turns CRLF into LF on reading.
    const QStringList lines = in.readAll().split(QLatin1Char('\n'));

    // An empty info string counts as shell, so a bare ``` fence is collected, and the tag is
    // lower-cased first, so ```Bash matches too.
    static const QSet<QString> shellFences = {QString(), QStringLiteral("sh"), QStringLiteral("bash"),
                                              QStringLiteral("shell"), QStringLiteral("console")};
    const QString indent(4, QLatin1Char(' '));
    QStringList block;
    bool fenced = false;
    bool fenceIsShell = false;
    // Starts true so that an indented line at the very top of the file opens a block.
    bool previousBlank = true;
    // Blank lines that an indented block carried along are dropped at its end, so {"make", ""} is
    // stored as {"make"}.
    const auto flush = [&] {
        while (!block.isEmpty() && block.last().trimmed().isEmpty())
            block.removeLast();
        if (!block.isEmpty())
            blocks.append(block);
        block.clear();
    };
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1String("```"))) {
            if (!fenced) {
                // An opening fence ends any indented block before it.
                flush();
                fenced = true;
                fenceIsShell = shellFences.contains(trimmed.mid(3).trimmed().toLower());
            } else {
                // Closing a shell fence stores its lines; for any other fence the block is already
                // empty, because its lines were never appended.
                if (fenceIsShell)
                    flush();
                block.clear();
                fenced = false;
            }
            // A fence line counts as non-blank, so indented text directly after a fence does not
            // start a block.
            previousBlank = false;
            continue;
        }
        if (fenced) {
            if (fenceIsShell)
                block.append(line);
            continue;
        }
        // An indented block starts after a blank line and runs on over
        // blank lines while indented lines follow.
        if (line.startsWith(indent) && (previousBlank || !block.isEmpty())) {
            // Only the first four spaces are cut, so deeper indentation survives relative to the
            // block.
            block.append(line.mid(4));
        } else if (trimmed.isEmpty()) {
            // Blank lines inside a block are held as empty strings until a later line shows
            // whether the block goes on.
            if (!block.isEmpty())
                block.append(QString());
        } else {
            // Any other line ends the block, and so does a line indented by fewer than four
            // spaces.
            flush();
        }
        previousBlank = trimmed.isEmpty();
    }
    // Stores a block that runs to the end of the file, including the lines of an unclosed shell
    // fence.
    flush();
    return blocks;
}

QStringList calledPrograms(const QString& line)
{
    // Split into commands and their words; quoted text joins its word.
    QList<QStringList> commands{QStringList()};
    // Programs found in substitutions, which go after the line's own programs in the result.
    QStringList nested;
    QString word;
    bool inWord = false;
    const auto endWord = [&] {
        if (inWord)
            commands.last().append(word);
        word.clear();
        inWord = false;
    };
    const auto endCommand = [&] {
        endWord();
        if (!commands.last().isEmpty())
            commands.append(QStringList());
    };
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // An unclosed quote runs to the end of the line.
            const int close = line.indexOf(c, i + 1);
            const int end = close < 0 ? line.size() : close;
            const QString quoted = line.mid(i + 1, end - i - 1);
            word += quoted;
            inWord = true;
            // i lands on the closing quote, or at the end of the line, and the loop's ++i steps
            // past it.
            i = end;
            // Double quotes still run what they substitute.
            if (c == QLatin1Char('"')) {
                static const QRegularExpression substitution(QStringLiteral("\\$\\(([^)]*)\\)|`([^`]*)`"));
                for (auto it = substitution.globalMatch(quoted); it.hasNext();) {
                    const QRegularExpressionMatch m = it.next();
                    // Only one of the two groups matched and the other is empty, so joining them
                    // gives the body of whichever form was found.
                    nested += calledPrograms(m.captured(1) + m.captured(2));
                }
            }
        } else if (c == QLatin1Char('\\') && i + 1 < line.size()) {
            // A backslash takes the next character as it is, so \; or \| does not split the
            // command.
            word += line.at(++i);
            inWord = true;
        } else if (c == QLatin1Char('&') && ((i > 0 && (line.at(i - 1) == QLatin1Char('>') ||
                                                         line.at(i - 1) == QLatin1Char('<'))) ||
                                              (i + 1 < line.size() && line.at(i + 1) == QLatin1Char('>')))) {
            // A redirection (2>&1, &>file), not the end of a command.
            word += c;
            inWord = true;
        } else if (c == QLatin1Char('#') && !inWord) {
            // '#' starts a comment only at the start of a word; in a#b it stays part of the word.
            break;
        } else if (c == QLatin1Char('`') ||
                   (c == QLatin1Char('$') && i + 1 < line.size() && line.at(i + 1) == QLatin1Char('('))) {
            // A command substitution: its commands run, its output is a word
            // of this command.
            int end = line.size();
            if (c == QLatin1Char('`')) {
                const int close = line.indexOf(c, i + 1);
                end = close < 0 ? line.size() : close;
                nested += calledPrograms(line.mid(i + 1, end - i - 1));
            } else {
                // Depth counts from the '(' at i + 1 and reaches zero at its matching ')', so $(a
                // $(b)) is taken as a whole; if there is no match, end stays at the end of the
                // line.
                int depth = 0;
                for (int j = i + 1; j < line.size(); ++j) {
                    depth += line.at(j) == QLatin1Char('(') ? 1 : line.at(j) == QLatin1Char(')') ? -1 : 0;
                    if (depth == 0) {
                        end = j;
                        break;
                    }
                }
                // The body starts after the two characters "$(", hence i + 2.
                nested += calledPrograms(line.mid(i + 2, end - i - 2));
            }
            // The substitution's output is represented by a '$' in this word, so "echo $(date)"
            // gives echo here and date through nested.
            word += QLatin1Char('$');
            inWord = true;
            i = end;
        } else if (c == QLatin1Char('|') || c == QLatin1Char(';') || c == QLatin1Char('&') ||
                   c == QLatin1Char('(') || c == QLatin1Char(')')) {
            // For && or || endCommand runs twice; the second call finds the command empty and
            // opens no new one.
            endCommand();
        } else if (c.isSpace()) {
            endWord();
        } else {
            word += c;
            inWord = true;
        }
    }
    endWord();

    static const QSet<QString> prefixes = {
        QStringLiteral("if"),    QStringLiteral("then"), QStringLiteral("else"), QStringLiteral("elif"),
        QStringLiteral("do"),    QStringLiteral("while"), QStringLiteral("until"), QStringLiteral("!"),
        QStringLiteral("time"),  QStringLiteral("exec")};
    QStringList programs;
    for (const QStringList& words : commands) {
        for (const QString& w : words) {
            static const QRegularExpression assignment(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*="));
            // Leading assignments and keywords are skipped, and only the first remaining word
            // counts: "LANG=C time make all" gives make.
            if (assignment.match(w).hasMatch() || prefixes.contains(w))
                continue;
            programs.append(w);
            break;
        }
    }
    // Top-level programs come first, then those from substitutions, each group in the order it was
    // met.
    return programs + nested;
}

}  // namespace qntest
