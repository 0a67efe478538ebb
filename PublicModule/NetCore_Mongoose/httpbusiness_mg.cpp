/*
 * Builds the HTTP engine from a configuration and registers routes by reflection. start() stops
 * the engine, hands it the token and host names, then calls every argument-free slot whose name
 * contains "WITH_REGISTER_". Each such slot adds or removes an entry of the engine's URL table,
 * and only then does the engine listen again. Handlers run on the object's own thread and hold a
 * CLimit_List_WorkingUrl while they answer. The guard takes the reactor's queue mutex to make and
 * end its mark.
 */
#include "httpbusiness_mg.h"

#include <QtCore/QMetaMethod>
#include <QtCore/QMutexLocker>
#include <QtCore/QThread>

#include "platformpaths.h"

HttpBusiness_MG::HttpBusiness_MG(HttpBusiness_MG_Config config, QObject* parent)
    : QObject(parent)
    , reactor(new HttpReactor_MG(nullptr))
    , address(config.address)
    , port(config.port)
    , max_recvdatas(config.max_recvdatas)
    , config_flag(config.config_flag)
    , cachefile_path(config.cachefile_path)
{
    reactor->set_limit_max_recvdatas(max_recvdatas);
    // A port of 0 switches the same-URL limit off.
    reactor->set_limit_onlyurl(port != 0);
    reactor->set_cachefile_path(cachefile_path);
}

HttpBusiness_MG::HttpBusiness_MG(QObject* parent)
    : HttpBusiness_MG(HttpBusiness_MG_Config{QHostAddress(QHostAddress::Any), kBuiltInPort,
                                             HttpReactor_MG::kDefaultMaxRecvDatas, true,
                                             defaultCacheFolder()},
                      parent)
{
}

HttpBusiness_MG::~HttpBusiness_MG()
{
    // Handlers capture `this`, so the engine has to stop before the object's members go.
    reactor->stopEngine();
}

QString HttpBusiness_MG::defaultCacheFolder()
{
    return PlatformPaths::programPath(QStringLiteral("cnt_net/workspace/httpcache/"));
}

bool HttpBusiness_MG::start()
{
    // The URL table, the token and the names are written only while no engine thread reads them.
    reactor->stopEngine();
    reactor->set_bearer_token(bearer_token);
    reactor->set_host_names(host_names);
    const QMetaObject* meta = metaObject();
    // metaObject() is the most derived class's, so derived classes' registration slots are found
    // too.
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Slot || method.parameterCount() != 0)
            continue;
        if (!method.name().contains("WITH_REGISTER_"))
            continue;
        method.invoke(this, Qt::AutoConnection);
    }
    return reactor->reAction(address, port);
}

void HttpBusiness_MG::mghttpbus_demo(const CTask_FormData_Mongoose& formdata)
{
    // The engine calls handlers from its own thread; the call is re-posted to this object's
    // thread.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "mghttpbus_demo", Qt::QueuedConnection,
                                  Q_ARG(CTask_FormData_Mongoose, formdata));
        return;
    }
    // Held until the reply is sent, so a second request for this URL is refused meanwhile.
    CLimit_List_WorkingUrl guard(reactor.data(), formdata);
    reactor->finishWorkAction_ParamError(formdata, 400,
                                         QStringLiteral("json参数错误smon_daemon_main_runstate"));
}

void HttpBusiness_MG::WITH_REGISTER_mghttpbus_demo()
{
    if (!demo_route) {
        // Removing the route keeps a restart with demo_route turned off from serving a route left
        // by an earlier start().
        reactor->map_urlfunc.remove(QStringLiteral("/demo"));
        return;
    }
    reactor->map_urlfunc.insert(QStringLiteral("/demo"),
                                [this](const CTask_FormData_Mongoose& formdata) {
                                    mghttpbus_demo(formdata);
                                });
}

CLimit_List_WorkingUrl::CLimit_List_WorkingUrl(HttpReactor_MG* reactor, const QString& url)
    : reactor(reactor)
    , url(url)
{
    QMutexLocker lock(&reactor->mutex_queue);
    owner = reactor->addWorkingMark(url, false);
}

CLimit_List_WorkingUrl::CLimit_List_WorkingUrl(HttpReactor_MG* reactor, const CTask_FormData_Mongoose& request)
    : reactor(reactor)
    , url(request.tfmdata.uri)
{
    QMutexLocker lock(&reactor->mutex_queue);
    owner = reactor->holdWorkingMark(url, request.connection);
}

CLimit_List_WorkingUrl::~CLimit_List_WorkingUrl()
{
    // Not when the answer ended this mark already and a later request made one.
    QMutexLocker lock(&reactor->mutex_queue);
    reactor->endWorkingMark(url, owner);
}
