#pragma once

#include <functional>

#include <QtCore/QString>

#include "httpbusiness_mg.h"

class NetworkHubApi;
class StationSettings;

// The station's HTTP JSON API. Routes live under "/v18/http/"; each is a
// handler slot plus a "WITH_REGISTER_" slot that registers it with its frame
// flags. The frame runs before every handler: it hops to the server's thread
// (the GUI thread) where the flags say so, holds the working-URL guard while
// the handler works, and refuses the request when there is no hub or the API
// is switched off.
class NetWorkApi_Server : public HttpBusiness_MG
{
    Q_OBJECT

public:
    enum RouteFlag : unsigned {
        // The handler reads station state: it continues on the server's thread.
        RouteOnGuiThread = 0x1,
        // Refused with 403 while there is no hub or the API is switched off.
        RouteNeedsApi = 0x2,
    };
    // Routes that read or change the station's state.
    static constexpr unsigned kStationRoute = RouteOnGuiThread | RouteNeedsApi;
    // get_project_list and change_project: on the worker thread. Also refused
    // while the API is off, because changing the project replaces the
    // parameters and reboots.
    static constexpr unsigned kProjectRoute = RouteNeedsApi;

    // The texts of the frame's refusals, status 403.
    static const char* const kNoHubText;
    static const char* const kApiOffText;

    // `context` is the network hub that builds the server; may be null.
    NetWorkApi_Server(HttpBusiness_MG_Config config, NetworkHubApi* context,
                      QObject* parent = nullptr);
    ~NetWorkApi_Server() override;

    // Address and port of the station settings (empty address: all), 50
    // queued requests, the cache folder in the program folder.
    static HttpBusiness_MG_Config configFromSettings(const StationSettings& settings);

    // Starts or restarts the server; without a hub it only logs. False when
    // it is not listening afterwards.
    bool init();

    // A reply record for `request`: defaults, the request's connection and
    // names (inherit), and the device identity as Device-ID.
    CTask_FormData_Mongoose callback_inherit(const CTask_FormData_Mongoose& request) const;

protected:
    // Registers `handler` of the most derived server class under `path`.
    template <class Server>
    void registerRoute(const QString& path, void (Server::*handler)(const CTask_FormData_Mongoose&),
                       unsigned flags)
    {
        Server* self = static_cast<Server*>(this);
        insertRoute(path, flags,
                    [self, handler](const CTask_FormData_Mongoose& request) { (self->*handler)(request); });
    }

private:
    using RouteWork = std::function<void(const CTask_FormData_Mongoose&)>;

    void insertRoute(const QString& path, unsigned flags, RouteWork work);
    void enterRoute(unsigned flags, const RouteWork& work, const CTask_FormData_Mongoose& request);

    NetworkHubApi* context;
};
