#pragma once

#include <QtCore/QList>
#include <QtCore/QMutex>

#include <functional>

#include "prompthook.h"

namespace qntest {

// Answers message and question boxes by script. A box the test did not
// expect fails it; expectations left over at the end of a test fail it too.
class ScriptedPrompts : public PromptHook
{
public:
    PromptAnswer prompt(const PromptRequest& request) override;

    // The next box must be of `kind`; it gets `result` (1 = confirmed / yes).
    void expect(PromptKind kind, int result = 1, const QString& answerText = QString());
    void expectMessage(int result = 1) { expect(PromptKind::Message, result); }
    void expectQuestion(bool yes) { expect(PromptKind::Question, yes ? 1 : 0); }
    // A file chooser answered with `path`, or cancelled when it is empty.
    void expectFile(const QString& path)
    {
        expect(PromptKind::File, path.isEmpty() ? 0 : 1, path);
    }
    // The clock box (ModifyTimeWidget) confirmed with "yyyy-MM-dd hh:mm:ss",
    // or cancelled when `time` is empty.
    void expectTime(const QString& time)
    {
        expect(PromptKind::Question, time.isEmpty() ? 0 : 1, time);
    }
    // A multiple choice answered with these items (result 1), or cancelled (empty, 0).
    void expectChoice(const QStringList& chosen, int result = 1);
    // Boxes shown without waiting (modal false) are recorded and need no script.
    // Something that happens while the box last expected is open, before it
    // is answered (the station hides a screen, a stick is swapped).
    void whileShown(std::function<void()> action);

    QList<PromptRequest> shown() const;
    QStringList shownTexts() const;
    int pending() const;
    // Reports leftovers as failures and forgets everything.
    void verifyAndReset();

private:
    struct Expectation
    {
        PromptKind kind;
        PromptAnswer answer;
        std::function<void()> meanwhile;
    };
    mutable QMutex _mutex;
    QList<Expectation> _expected;
    QList<PromptRequest> _shown;
};

}  // namespace qntest
