#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QList>

#include <QtCore/QJsonDocument>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <gtest/gtest.h>

#include "globals.h"
#include "resstatistics.h"
#include "stationclock.h"
#include "statisticswidget.h"
#include "testsupport.h"

namespace stattest {

inline QDateTime at(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

inline quint32 secs(const char* text)
{
    return quint32(at(text).toSecsSinceEpoch());
}

inline QList<int> zeros()
{
    return QList<int>() << 0 << 0 << 0 << 0 << 0 << 0 << 0 << 0 << 0 << 0 << 0 << 0 << 0 << 0
                        << 0 << 0 << 0 << 0 << 0 << 0 << 0 << 0 << 0 << 0;
}

// 24 slots, zero but for the given (slot, count) pairs.
inline QList<int> slotsWith(std::initializer_list<std::pair<int, int>> counts)
{
    QList<int> list = zeros();
    for (const auto& c : counts)
        list[c.first] = c.second;
    return list;
}

// A model of its own in a program folder of its own, with two cameras of two
// detections. The model and the page are process singletons held in plain
// pointers: each test deletes and nulls them so the next starts afresh.
class ModelTest : public qntest::ProgramDirTest
{
protected:
    void SetUp() override
    {
        _cameras = numCamera;
        _detects = gDNum;
        numCamera = 2;
        gDNum = 2;
    }

    void TearDown() override
    {
        delete StatisticsWidget::instance;
        StatisticsWidget::instance = nullptr;
        delete ResStatisticsParam::instance;  // nulls the pointer itself
        StationClock::clearOverride();
        numCamera = _cameras;
        gDNum = _detects;
    }

    static ResStatisticsParam* model() { return ResStatisticsParam::getInstance(); }

    // The running day started at `start`, holding one fresh group of the
    // current name, the clock at `now`.
    static void runDay(const char* start, const char* now)
    {
        ResStatisticsParam* m = model();
        m->dayStart = secs(start);
        StationClock::setOverride(at(now));
        m->curList.groups.clear();
        m->curList.date = m->getCurDBDate();
    }

    static const CountGroup& liveGroup(int index = 0) { return model()->curList.groups.at(index); }

private:
    int _cameras = 0;
    int _detects = 0;
};

// Statistics files read and written beside the model under test.
struct StatisticsFiles
{
    // An SQLite file holding the empty "resstatistics" table (the template).
    static void writeTemplate(const QString& path)
    {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "statisticsfiles");
            db.setDatabaseName(path);
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec("CREATE TABLE IF NOT EXISTS resstatistics (name TEXT PRIMARY KEY, "
                               "value1 TEXT NOT NULL, value2 TEXT NOT NULL )"));
            db.close();
        }
        QSqlDatabase::removeDatabase("statisticsfiles");
    }

    // The "statisticsjson" row of an SQLite file, or an empty object.
    static QJsonObject storedDay(const QString& path)
    {
        QJsonObject json;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "statisticsfiles");
            db.setDatabaseName(path);
            db.setConnectOptions("QSQLITE_OPEN_READONLY");
            if (db.open()) {
                QSqlQuery q(db);
                if (q.exec("select value1 from resstatistics where name='statisticsjson'") &&
                    q.next())
                    json = QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase("statisticsfiles");
        return json;
    }
};

}  // namespace stattest
