#pragma once

#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QtGlobal>

#include <string>

namespace qntest {

// Collects the messages this process logs while it lives, from any thread,
// instead of printing them. The handler that was installed before comes back
// when it goes.
class LogCapture
{
public:
    struct Message
    {
        QtMsgType type;
        QString category;
        QString text;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QList<Message> entries() const;
    QStringList messages() const;
    // Texts of `type` that contain `part`.
    QStringList find(QtMsgType type, const QString& part) const;
    int count(QtMsgType type, const QString& part) const { return find(type, part).size(); }
    bool has(QtMsgType type, const QString& part) const { return count(type, part) > 0; }
    // Whether any message, of any type, contains `part`.
    bool contains(const QString& part) const;
    QStringList fromCategory(const char* category, int type = -1) const;
    // Every message with its type, one a line, for failure output.
    std::string dump() const;
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& text);

    mutable QMutex _mutex;
    QList<Message> _messages;
    QtMessageHandler _previous = nullptr;
    LogCapture* _outer = nullptr;
};

}  // namespace qntest
