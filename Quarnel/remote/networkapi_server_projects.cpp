#include <QtCore/QDir>
#include <QtCore/QJsonArray>
#include <QtCore/QLoggingCategory>

#include "globals.h"
#include "networkapi_projectname.h"
#include "networkapi_server.h"
#include "paragroupcopy.h"
#include "platformpaths.h"
#include "recordsinkapi.h"
#include "remotewindowapi.h"
#include "systemactions.h"
#include "textrows.h"
#include "wizardpara.h"

Q_DECLARE_LOGGING_CATEGORY(lcRemoteApi)

namespace {


const char* const kNameEmpty = "工程名为空！";
const char* const kNameBad = "工程名格式错误！";
const char* const kNameUnknown = "需要切换的工程不存在！";
const char* const kSwitching = "切换成功，正在重启中！";
const char* const kSwitchFailed = "切换工程失败！";

}  // namespace

void NetWorkApi_Server::httpapi__get_project_list(const CTask_FormData_Mongoose& formdata)
{
    // A directory listing's own order: by name, ignoring case.
    const QDir groups(PlatformPaths::programPath(QLatin1String(paragroup::kGroupFolder)));
    const QStringList names = projectname::offered(groups.entryList(QDir::Dirs | QDir::NoDotAndDotDot));
    CTask_FormData_Mongoose reply = callback_inherit(formdata);
    reply.addAccessControl();
    reply.tfmdata.json = QJsonObject{
        {QStringLiteral("project_list"), QJsonArray::fromStringList(names)},
        {QStringLiteral("cur_project"), gpWPara ? gpWPara->getCurGroupName() : QString()},
    };
    reactor->finishWorkAction(reply);
}

void NetWorkApi_Server::WITH_REGISTER_httpapi__get_project_list()
{
    registerRoute(QStringLiteral("/v18/http/get_project_list"), &NetWorkApi_Server::httpapi__get_project_list,
                  kProjectRoute);
}

void NetWorkApi_Server::httpapi__change_project(const CTask_FormData_Mongoose& formdata)
{
    // Runs on the GUI thread (the frame hops there): the parameter set and the
    // main window belong to it. The URL is marked from admission to answer.
    if (SystemActions::rebootPending()) {
        // The station is on its way to the reboot of an earlier switch, from
        // here, a PLC or the screen.
        reactor->finishWorkAction_ParamError(formdata, 503, QString::fromUtf8(HttpReactor_MG::kSameUrlBusyText));
        return;
    }
    const QString name = projectname::fromBody(formdata.tfmdata.json);
    switch (projectname::check(name)) {
    case projectname::Check::Empty:
        reactor->finishWorkAction_ParamError(formdata, 403, QString::fromUtf8(kNameEmpty));
        return;
    case projectname::Check::BadFormat:
        reactor->finishWorkAction_ParamError(formdata, 403, QString::fromUtf8(kNameBad));
        return;
    case projectname::Check::Ok:
        break;
    }
    const QString program = PlatformPaths::programDir();
    const QStringList groups = paragroup::groupFolders(program);
    const int index = groups.indexOf(name);
    if (index < 0) {
        reactor->finishWorkAction_ParamError(formdata, 403, QString::fromUtf8(kNameUnknown));
        return;
    }

    // Staged, checked, then swapped in, in the order the settings screen's
    // restore uses; on failure the program folder is as it was and the
    // station keeps running.
    RebootClaim claim;
    if (!claim) {
        reactor->finishWorkAction_ParamError(formdata, 503, QString::fromUtf8(HttpReactor_MG::kSameUrlBusyText));
        return;
    }
    // No template write of the group in use may land in the new group's
    // folders.
    RemoteWindowApi* window = RemoteWindowApi::instance();
    if (window && !window->settleTemplateWrites()) {
        qCWarning(lcRemoteApi).noquote() << "change_project" << name
                                         << "not restored: a template file of the group in use is still being written";
        reactor->finishWorkAction_ParamError(formdata, 500, QString::fromUtf8(kSwitchFailed));
        return;
    }
    QString error;
    if (!paragroup::restoreGroup(program, name, numCamera, gDNum, &error)) {
        qCWarning(lcRemoteApi).noquote() << "change_project" << name << "not restored:" << error;
        reactor->finishWorkAction_ParamError(formdata, 500, QString::fromUtf8(kSwitchFailed));
        return;
    }
    claim.keep();
    reactor->finishWorkAction_ParamError(formdata, 200, QString::fromUtf8(kSwitching));
    qCInfo(lcRemoteApi) << "change paramgroup";
    // The stored index came in with the group's files.
    if (gpWPara)
        gpWPara->LoadAddFile();
    SystemActions::instance().sync();
    if (RecordSinkApi* sink = RecordSinkApi::instance())
        sink->InsertRecord(lanStr(textrow::kGroupRestored).arg(name), QStringLiteral("operate"));
    if (window)
        window->FLushAll();
    SystemActions::instance().reboot();
}

void NetWorkApi_Server::WITH_REGISTER_httpapi__change_project()
{
    registerRoute(QStringLiteral("/v18/http/change_project"), &NetWorkApi_Server::httpapi__change_project,
                  kStationChange);
}
