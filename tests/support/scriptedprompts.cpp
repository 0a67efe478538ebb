/*
 * Answers the prompt hook from a script: the expect calls queue answers in order, and prompt gives
 * each modal box the front of the queue while recording every box it is passed. Boxes that are not
 * modal are only recorded. A mutex guards the queue and the record, and the action queued by
 * whileShown runs after the lock is released. verifyAndReset ends a test by reporting leftover
 * expectations and clearing both lists.
 */
#include "scriptedprompts.h"

#include <gtest/gtest.h>

namespace qntest {

namespace {
// Names a kind for failure messages, and gives "?" for a value outside the enum.
const char* kindName(PromptKind kind)
{
    switch (kind) {
    case PromptKind::Message: return "message";
    case PromptKind::Question: return "question";
    case PromptKind::Selection: return "selection";
    case PromptKind::File: return "file";
    }
    return "?";
}
}  // namespace

PromptAnswer ScriptedPrompts::prompt(const PromptRequest& request)
{
    Expectation next;
    {
        QMutexLocker lock(&_mutex);
        // Every box is recorded before any check, so shown() also lists boxes that were unexpected
        // or of the wrong kind.
        _shown.append(request);
        if (!request.modal)
            return PromptAnswer{};
        if (_expected.isEmpty()) {
            ADD_FAILURE() << "unexpected " << kindName(request.kind)
                          << " box: " << request.text.toStdString();
            return PromptAnswer{};
        }
        next = _expected.takeFirst();
    }
    // A wrong kind fails the test, but the scripted answer is still returned and the expectation
    // is used up.
    if (next.kind != request.kind) {
        ADD_FAILURE() << "expected a " << kindName(next.kind) << " box, got a "
                      << kindName(request.kind) << " box: " << request.text.toStdString();
    }
    // Outside the lock: the action may show boxes of its own.
    if (next.meanwhile)
        next.meanwhile();
    return next.answer;
}

void ScriptedPrompts::whileShown(std::function<void()> action)
{
    QMutexLocker lock(&_mutex);
    if (_expected.isEmpty()) {
        ADD_FAILURE() << "whileShown without an expected box";
        return;
    }
    // Attaches to the last queued expectation, so it must follow the expect it belongs to; a
    // second call replaces the first action.
    _expected.last().meanwhile = std::move(action);
}

void ScriptedPrompts::expect(PromptKind kind, int result, const QString& answerText)
{
    QMutexLocker lock(&_mutex);
    _expected.append(Expectation{kind, PromptAnswer{result, answerText, QStringList()}, nullptr});
}

void ScriptedPrompts::expectChoice(const QStringList& chosen, int result)
{
    QMutexLocker lock(&_mutex);
    PromptAnswer answer{result, QString(), QStringList()};
    answer.chosen = chosen;
    _expected.append(Expectation{PromptKind::Selection, answer, nullptr});
}

QList<PromptRequest> ScriptedPrompts::shown() const
{
    QMutexLocker lock(&_mutex);
    return _shown;
}

QStringList ScriptedPrompts::shownTexts() const
{
    QStringList texts;
    // Copies the record under the lock through shown(), then builds the list without holding it.
    for (const PromptRequest& r : shown())
        texts << r.text;
    return texts;
}

int ScriptedPrompts::pending() const
{
    QMutexLocker lock(&_mutex);
    return _expected.size();
}

void ScriptedPrompts::verifyAndReset()
{
    QMutexLocker lock(&_mutex);
    if (!_expected.isEmpty())
        ADD_FAILURE() << _expected.size() << " expected box(es) never shown";
    // Both lists are cleared even after a failure, so the next test starts empty.
    _expected.clear();
    _shown.clear();
}

}  // namespace qntest
