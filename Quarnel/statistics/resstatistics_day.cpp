// The statistics day: its start, the shift hours, "resstatistics.json" and
// the minute check that saves the day and rolls it over.
#include "resstatistics.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QLoggingCategory>
#include <QtCore/QTimer>

#include <cmath>
#include <limits>

#include "filereplace.h"
#include "globals.h"
#include "platformpaths.h"
#include "stationclock.h"

namespace {

Q_LOGGING_CATEGORY(lcStatisticsDay, "quarnel.statistics.day")

const QString kConfigFile = QStringLiteral("resstatistics.json");
const QString kDateForm = QStringLiteral("yyyy-MM-dd");

struct HourKey
{
    const char* key;
    int ResStatisticsParam::*member;
    int fallback;
};

const HourKey kHours[] = {
    {"morningsStart", &ResStatisticsParam::morningsStart, 8},
    {"morningsEnd", &ResStatisticsParam::morningsEnd, 20},
    {"nightStart", &ResStatisticsParam::nightStart, 20},
    {"nightEnd", &ResStatisticsParam::nightEnd, 8},
};

// "time" as written ("1718006400") or as a plain JSON number; false for
// anything that is not a second count a 32-bit day start can hold.
bool readDayStart(const QJsonValue& value, quint32& out)
{
    const quint64 limit = std::numeric_limits<quint32>::max();
    if (value.isString()) {
        bool ok = false;
        const qulonglong n = value.toString().trimmed().toULongLong(&ok, 10);
        if (!ok || n > limit)
            return false;
        out = quint32(n);
        return true;
    }
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (!std::isfinite(d) || d < 0.0 || d > double(limit) || d != std::floor(d))
            return false;
        out = quint32(d);
        return true;
    }
    return false;
}

// An hour of the file: missing reads as 0; anything but a clock hour falls
// back to the default of that key.
int readHour(const QJsonObject& json, const HourKey& hour)
{
    const QJsonValue value = json.value(QLatin1String(hour.key));
    if (value.isUndefined())
        return 0;
    const double d = value.toDouble(-1.0);
    if (!value.isDouble() || d != std::floor(d) || d < 0.0 || d > 23.0)
        return hour.fallback;
    return int(d);
}

}  // namespace

void ResStatisticsParam::laodConfig()
{
    QFile file(PlatformPaths::programPath(kConfigFile));
    if (!file.open(QIODevice::ReadOnly)) {
        createNewTime();
        saveConfig();
        return;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    file.close();
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        qCWarning(lcStatisticsDay).noquote()
            << "laodConfig fail, Error parsing JSON:"
            << (error.error != QJsonParseError::NoError ? error.errorString()
                                                        : QStringLiteral("not an object"));
        createNewTime();
        saveConfig();
        return;
    }
    laodConfigFromJson(doc.object());
    if (dayStart == 0) {
        // No usable "time": the running day is the one begun at the latest
        // morning start, not a day of 1970.
        createNewTime();
        saveConfig();
    }
}

void ResStatisticsParam::laodConfigFromJson(QJsonObject json)
{
    if (json.contains(QStringLiteral("time"))) {
        quint32 start = 0;
        if (readDayStart(json.value(QStringLiteral("time")), start))
            dayStart = start;
        else
            qCWarning(lcStatisticsDay) << "ignored a day start that is not a second count:"
                                       << json.value(QStringLiteral("time"));
    }
    for (const HourKey& hour : kHours)
        this->*hour.member = readHour(json, hour);
}

bool ResStatisticsParam::checkParam(QJsonObject& json)
{
    json.insert(QStringLiteral("time"), QString::number(dayStart));
    bool changed = false;
    for (const HourKey& hour : kHours)
        changed = changed || json.value(QLatin1String(hour.key)).toInt(0) != this->*hour.member;
    return changed;
}

void ResStatisticsParam::saveConfig()
{
    QJsonObject json{{QStringLiteral("time"), QString::number(dayStart)}};
    for (const HourKey& hour : kHours)
        json.insert(QLatin1String(hour.key), this->*hour.member);

    // The day start a restart goes on from: the old file or the whole new one.
    QString error;
    if (!writeFileWhole(PlatformPaths::programPath(kConfigFile), QJsonDocument(json).toJson(QJsonDocument::Indented),
                        &error))
        qCWarning(lcStatisticsDay).noquote() << "cannot write" << kConfigFile << error;
}

QDateTime ResStatisticsParam::latestMorningStart(const QDateTime& now) const
{
    const QTime morning(qBound(0, morningsStart, 23), 0);
    QDateTime start(now.date(), morning);
    if (start > now)
        start = QDateTime(now.date().addDays(-1), morning);
    return start;
}

void ResStatisticsParam::createNewTime()
{
    // Started before the morning hour, the running day is yesterday's: a day
    // start in the future would count everything in the wrong slot.
    dayStart = quint32(latestMorningStart(StationClock::currentDateTime()).toSecsSinceEpoch());
}

void ResStatisticsParam::checkDate()
{
    const QDateTime now = StationClock::currentDateTime();
    calcCount(curList);

    // A day lasts 24 h, or less when the morning hour was moved earlier: it
    // ends at the next date's morning start if that comes first. A clock set
    // back (now before `dayStart`) never gets there, so the day is neither
    // filed again nor cut short.
    const QDateTime start = QDateTime::fromSecsSinceEpoch(dayStart);
    const QDateTime nextMorning(start.date().addDays(1), QTime(qBound(0, morningsStart, 23), 0));
    const QDateTime end = qMin(start.addSecs(86400), nextMorning);
    const bool isMove = now >= end;

    emit sigSaveRecord(getCurDBDate(), StuCountToJson(curList), isMove);
    if (!isMove)
        return;

    // The next day has a later date than the one filed. With the morning
    // hour moved later it starts ahead of now; the hours until then count in
    // its first slot.
    dayStart = quint32(qMax(nextMorning, latestMorningStart(now)).toSecsSinceEpoch());
    saveConfig();
    curList.groups = {freshGroup(curGroupName)};
    curList.date = getCurDBDate();
    calcCount(curList);
}

void ResStatisticsParam::setTimer(bool on)
{
    if (!dayTimer)
        return;
    if (on)
        dayTimer->start();
    else
        dayTimer->stop();
}

QString ResStatisticsParam::getCurDBDate() const
{
    return QDateTime::fromSecsSinceEpoch(dayStart).date().toString(kDateForm);
}

QList<int> ResStatisticsParam::getShiftTimeList(ShiftType shift) const
{
    int start = 0;
    int end = 0;
    switch (shift) {
    case Morning:
        start = morningsStart;
        end = morningsEnd;
        break;
    case Night:
        start = nightStart;
        end = nightEnd;
        break;
    case AllDay:
        start = 0;
        end = 24;
        break;
    default:
        return {};
    }
    if (start >= end)
        end += 24;
    QList<int> hours;
    for (int h = start; h < end; ++h)
        hours.append(((h % 24) + 24) % 24);
    return hours;
}
