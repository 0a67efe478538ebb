#pragma once

#include <QtCore/QObject>
#include <QtCore/QSharedPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtNetwork/QHostAddress>

#include "httpreactor_mg.h"

// Configuration of one HTTP business object.
struct HttpBusiness_MG_Config
{
    QHostAddress address;
    quint16 port = 0;  // 0 also switches the same-URL limit off
    int max_recvdatas = HttpReactor_MG::kDefaultMaxRecvDatas;
    bool config_flag = true;  // kept for the business class; the engine never reads it
    QString cachefile_path;
};

// Base of the HTTP business classes: owns the engine, hands it the limits and
// the cache folder, and on start() registers the routes of the most derived
// class. A public slot whose name contains "WITH_REGISTER_" and takes no
// argument registers one route; a handler slot takes the request record.
// A derived class whose handlers use its own members stops the engine in its
// destructor, before those members go.
class HttpBusiness_MG : public QObject
{
    Q_OBJECT

public:
    HttpBusiness_MG(HttpBusiness_MG_Config config, QObject* parent = nullptr);
    // Any address, port 10418, 50 queued requests, the default cache folder.
    explicit HttpBusiness_MG(QObject* parent = nullptr);
    ~HttpBusiness_MG() override;

    static constexpr quint16 kBuiltInPort = 10418;

    // "<program folder>/cnt_net/workspace/httpcache/".
    static QString defaultCacheFolder();

    // Stops a running engine, registers the routes and starts the engine on
    // the configured address and port. False when it could not listen.
    bool start();

    QSharedPointer<HttpReactor_MG> reactor;
    QHostAddress address;
    quint16 port = 0;
    int max_recvdatas = HttpReactor_MG::kDefaultMaxRecvDatas;
    bool config_flag = true;
    QString cachefile_path;
    // Handed to the engine by start(); empty: no authentication
    // (HttpReactor_MG::set_bearer_token).
    QByteArray bearer_token;
    // Whether start() registers the pattern route "/demo"; a server that
    // serves a station sets it false, so "/demo" is not found there.
    bool demo_route = true;
    // Names clients may address the station by, besides its addresses and
    // "localhost"; handed to the engine by start() (HttpReactor_MG::set_host_names).
    QStringList host_names;

public slots:
    void mghttpbus_demo(const CTask_FormData_Mongoose& formdata);
    void WITH_REGISTER_mghttpbus_demo();
};

// Marks a URL as being worked on while it lives, so the engine refuses a
// second request for it. The answer ends the mark early (endWorkingUrl); the
// guard then leaves alone any mark made after.
class CLimit_List_WorkingUrl
{
public:
    CLimit_List_WorkingUrl(HttpReactor_MG* reactor, const QString& url);
    // For the handler of `request`: a mark another request made (one of the
    // run after a restart) is not taken over, so this guard never ends it.
    CLimit_List_WorkingUrl(HttpReactor_MG* reactor, const CTask_FormData_Mongoose& request);
    ~CLimit_List_WorkingUrl();
    CLimit_List_WorkingUrl(const CLimit_List_WorkingUrl&) = delete;
    CLimit_List_WorkingUrl& operator=(const CLimit_List_WorkingUrl&) = delete;

private:
    HttpReactor_MG* reactor;
    QString url;
    quint64 owner = 0;
};
