#include "networkapi_server.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QThread>

#include "globals.h"
#include "networkhubapi.h"
#include "stationsettings.h"

Q_LOGGING_CATEGORY(lcRemoteApi, "quarnel.remote.api")

const char* const NetWorkApi_Server::kNoHubText = "应用程序出错";
const char* const NetWorkApi_Server::kApiOffText = "未启用API服务";

NetWorkApi_Server::NetWorkApi_Server(HttpBusiness_MG_Config config, NetworkHubApi* context,
                                     QObject* parent)
    : HttpBusiness_MG(config, parent)
    , context(context)
{
}

NetWorkApi_Server::~NetWorkApi_Server()
{
    // No worker may enter a handler of a server that is going.
    reactor->stopEngine();
}

HttpBusiness_MG_Config NetWorkApi_Server::configFromSettings(const StationSettings& settings)
{
    const QString text = settings.httpAddress();
    HttpBusiness_MG_Config config;
    config.address = text.isEmpty() ? QHostAddress(QHostAddress::Any) : QHostAddress(text);
    config.port = quint16(settings.httpPort());
    config.max_recvdatas = HttpReactor_MG::kDefaultMaxRecvDatas;
    config.config_flag = true;
    config.cachefile_path = defaultCacheFolder();
    return config;
}

bool NetWorkApi_Server::init()
{
    if (!context) {
        qCWarning(lcRemoteApi) << "init" << "QVX_NETMN *context is Null";
        return false;
    }
    const bool listening = start();
    if (!listening)
        qCWarning(lcRemoteApi) << "init" << "the API does not listen on" << address.toString() << port;
    return listening;
}

CTask_FormData_Mongoose NetWorkApi_Server::callback_inherit(const CTask_FormData_Mongoose& request) const
{
    CTask_FormData_Mongoose reply;
    reply.inherit(request);
    reply.tfmdata.device_id = gDeviceID;
    return reply;
}

void NetWorkApi_Server::insertRoute(const QString& path, unsigned flags, RouteWork work)
{
    reactor->map_urlfunc.insert(path, [this, flags, work](const CTask_FormData_Mongoose& request) {
        enterRoute(flags, work, request);
    });
}

void NetWorkApi_Server::enterRoute(unsigned flags, const RouteWork& work,
                                   const CTask_FormData_Mongoose& request)
{
    if ((flags & RouteOnGuiThread) && QThread::currentThread() != thread()) {
        // The worker is free at once; the copy is served from this object's event loop.
        QMetaObject::invokeMethod(
            this, [this, flags, work, request] { enterRoute(flags, work, request); },
            Qt::QueuedConnection);
        return;
    }
    CLimit_List_WorkingUrl guard(reactor.data(), request.tfmdata.uri);
    if (flags & RouteNeedsApi) {
        if (!context) {
            reactor->finishWorkAction_ParamError(request, 403, QString::fromUtf8(kNoHubText));
            return;
        }
        if (!context->device_workapifunc()) {
            reactor->finishWorkAction_ParamError(request, 403, QString::fromUtf8(kApiOffText));
            return;
        }
    }
    work(request);
}
