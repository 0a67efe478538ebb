#pragma once

#include <QtCore/QAtomicInteger>
#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QMetaType>
#include <QtCore/QMutex>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <opencv2/core/mat.hpp>

// Timing record of one task of the TCP HTTP/1.1 stack, kept per task id by
// each reactor.
struct TcpTsk_Info
{
    TcpTsk_Info() = default;
    // A record for `uuid`, created now.
    explicit TcpTsk_Info(const QString& uuid);
    TcpTsk_Info(const TcpTsk_Info& other);
    TcpTsk_Info& operator=(const TcpTsk_Info& other);

    // The eight "_tsk_..." keys.
    QMap<QString, QVariant> getReportParam() const;
    // The announced body length, when the first value holds an int.
    void tskup_chg_recvpacklength(QList<QVariant> values);

    QString url;
    qint64 create_timing = -1;
    qint64 firstrecv_timing = -1;
    qint64 finishrecv_timing = -1;
    qint64 finishact_timing = -1;
    QAtomicInteger<qint64> recv_times{-1};
    QString uuid;
    int recvpacklength = -1;
};
Q_DECLARE_METATYPE(TcpTsk_Info)

// A value box guarded by its own mutex; empty, it yields T().
template <typename T>
class CVariant
{
public:
    void setValue(T value)
    {
        QMutexLocker locker(&_mutex);
        _values.clear();
        _values.append(std::move(value));
    }
    // A copy of the held value, made before the mutex is released.
    T getValue()
    {
        QMutexLocker locker(&_mutex);
        return _values.isEmpty() ? T() : T(_values.first());
    }
    void clear()
    {
        QMutexLocker locker(&_mutex);
        _values.clear();
    }
    // The held values (none or one), copied under the mutex.
    QList<T> values()
    {
        QMutexLocker locker(&_mutex);
        return _values;
    }

private:
    QList<T> _values;
    QMutex _mutex;
};

// One HTTP/1.1 message of the TCP stack, in either direction: a non-empty
// `url` makes it a request, an empty one a response.
class CTask_FormData
{
public:
    CTask_FormData() = default;
    CTask_FormData(const CTask_FormData& other);
    CTask_FormData(CTask_FormData&& other);
    // Records change field by field, never as a whole.
    CTask_FormData& operator=(const CTask_FormData&) = delete;
    CTask_FormData& operator=(CTask_FormData&&) = delete;

    // 2 images, else 3 byte blocks, else 1 JSON, else 0.
    int getTaskPkgType() const;
    // Request or status line, without its line end; rewrites `msg` and
    // `code` for 404 and 503.
    QString getResponseFirstLine();

    // Takes the box's record as `tsk_infos`: this record's mutex first, the
    // box's second.
    void setTskInfos(CVariant<TcpTsk_Info>& box);
    // A copy of `tsk_infos`, under `tsk_mutex`.
    QList<TcpTsk_Info> tskInfos() const;
    // Every field but `tsk_infos` and its mutex, from `from`.
    void copyFieldsFrom(const CTask_FormData& from);

    QString peer_ip;
    int peer_port = 0;
    QString method = QStringLiteral("POST");
    QString url;
    QString uuid;
    int target_session = -1;
    QString content_type;
    int status = 200;
    int code = 0;
    QString msg = QStringLiteral("OK");
    QString device_id;
    QString user_id;
    QMap<QString, QString> query;
    QMap<QString, QString> headers;
    QByteArray body;
    QJsonObject json;
    QMap<QString, QVariant> variants;
    QMap<QString, cv::Mat> images;
    QMap<QString, QByteArray> blocks;
    QList<TcpTsk_Info> tsk_infos;
    mutable QMutex tsk_mutex;

private:
    template <class From, class Apply>
    static void eachField(CTask_FormData& to, From& from, Apply apply);
};
Q_DECLARE_METATYPE(CTask_FormData)
