#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <atomic>
#include <functional>

// Every message and question box of the station answers through one hook.
// The widget kit installs the hook that shows the real boxes; tests install a
// scripted one. Logic code asks here and never touches a box itself.
enum class PromptKind {
    Message,    // a message box; answer 1 when confirmed
    Question,   // a yes/no box; answer 1 means yes
    Selection,  // a choice among `choices`; answer is the index, -1 cancelled
    File,       // a file or folder chooser; answer 1 with `answerText` set, 0 cancelled
};

struct PromptRequest
{
    PromptKind kind = PromptKind::Message;
    QString text;
    QString title;
    QStringList choices;
    bool modal = true;  // false: shown without waiting, the answer is ignored
};

struct PromptAnswer
{
    // Every member has its default, so {result, text} leaves the rest empty
    // without a warning.
    int result = 0;
    QString answerText = {};
    // A Selection of several items (the export's tick boxes): the chosen texts.
    QStringList chosen = {};
};

class PromptHook
{
public:
    virtual ~PromptHook() = default;
    virtual PromptAnswer prompt(const PromptRequest& request) = 0;
    // True for the hook that shows real boxes. The boxes ask a hook that does
    // not (a test's script) instead of waiting for a touch.
    virtual bool showsBoxes() const { return false; }

    static PromptHook* current() { return slot().load(); }
    // Not owned. Installing nullptr leaves boxes unanswered (result 0).
    static void install(PromptHook* hook) { slot().store(hook); }

private:
    static std::atomic<PromptHook*>& slot()
    {
        static std::atomic<PromptHook*> hook{nullptr};
        return hook;
    }
};

// An answer can come after what it was asked for has ended: a question asked
// while a screen acts with an account's right counts only while that account
// stays logged in. What ends such screens (AccountHold) installs the maker;
// when a box is asked it gives the check the answer must still pass, or none.
using AnswerCheck = std::function<bool()>;
using AnswerCheckMaker = AnswerCheck (*)();
inline std::atomic<AnswerCheckMaker>& answerCheckMaker()
{
    static std::atomic<AnswerCheckMaker> maker{nullptr};
    return maker;
}
inline AnswerCheck answerCheckNow()
{
    const AnswerCheckMaker maker = answerCheckMaker().load();
    return maker ? maker() : AnswerCheck();
}

// What a box answers when nobody answered it: no, cancelled.
inline PromptAnswer unanswered(PromptKind kind)
{
    PromptAnswer answer;
    answer.result = kind == PromptKind::Selection ? -1 : 0;
    return answer;
}

inline PromptAnswer askPrompt(const PromptRequest& request)
{
    const AnswerCheck stillCounts =
        request.kind == PromptKind::Message || !request.modal ? AnswerCheck() : answerCheckNow();
    PromptHook* hook = PromptHook::current();
    const PromptAnswer answer = hook ? hook->prompt(request) : PromptAnswer{};
    if (stillCounts && !stillCounts())
        return unanswered(request.kind);
    return answer;
}

inline int promptMessage(const QString& text, bool modal = true)
{
    PromptRequest r;
    r.kind = PromptKind::Message;
    r.text = text;
    r.modal = modal;
    return askPrompt(r).result;
}

// 1 means yes.
inline int promptQuestion(const QString& text)
{
    PromptRequest r;
    r.kind = PromptKind::Question;
    r.text = text;
    return askPrompt(r).result;
}
