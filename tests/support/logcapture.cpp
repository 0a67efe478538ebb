/*
 * Routes Qt's log messages into the most recently constructed LogCapture and keeps a stack of live
 * captures through each one's _outer pointer. A global mutex guards the current-capture pointer
 * and the handler swap. Each capture's own mutex guards its message list, so messages from other
 * threads do not race with the test's reads. Each destructor restores the handler and the capture
 * that were current when it was made, so captures must end in reverse order of creation.
 */
#include "logcapture.h"

namespace qntest {

namespace {
QMutex gCurrentMutex;
LogCapture* gCurrent = nullptr;
}  // namespace

LogCapture::LogCapture()
{
    QMutexLocker lock(&gCurrentMutex);
    _outer = gCurrent;
    gCurrent = this;
    // Installed under the lock, so a message arriving now already finds gCurrent set.
    _previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    QMutexLocker lock(&gCurrentMutex);
    qInstallMessageHandler(_previous);
    gCurrent = _outer;
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    QMutexLocker lock(&gCurrentMutex);
    // A message that arrives while no capture is current is dropped.
    if (!gCurrent)
        return;
    // The capture's own mutex is taken while the global one is held, so entries() can copy the
    // list under the own lock alone.
    QMutexLocker own(&gCurrent->_mutex);
    gCurrent->_messages.append({type, QString::fromLatin1(context.category), text});
}

QList<LogCapture::Message> LogCapture::entries() const
{
    QMutexLocker lock(&_mutex);
    // Returns a copy, so callers can iterate without holding the lock.
    return _messages;
}

QStringList LogCapture::messages() const
{
    QStringList texts;
    for (const Message& m : entries())
        texts << m.text;
    return texts;
}

QStringList LogCapture::find(QtMsgType type, const QString& part) const
{
    QStringList found;
    for (const Message& m : entries())
        if (m.type == type && m.text.contains(part))
            found << m.text;
    return found;
}

bool LogCapture::contains(const QString& part) const
{
    for (const Message& m : entries())
        if (m.text.contains(part))
            return true;
    return false;
}

QStringList LogCapture::fromCategory(const char* category, int type) const
{
    QStringList found;
    for (const Message& m : entries())
        if (m.category == QLatin1String(category) && (type < 0 || int(m.type) == type))
            found << m.text;
    return found;
}

std::string LogCapture::dump() const
{
    QStringList lines;
    for (const Message& m : entries())
        lines << QStringLiteral("[%1] %2").arg(int(m.type)).arg(m.text);
    return lines.join(QLatin1Char('\n')).toStdString();
}

void LogCapture::clear()
{
    QMutexLocker lock(&_mutex);
    _messages.clear();
}

}  // namespace qntest
