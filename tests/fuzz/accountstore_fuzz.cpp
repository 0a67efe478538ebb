// Feeds arbitrary text to what "AccountManager.db" keeps as JSON: the
// `specialValue` of an account row (alias, face, both permission trees) for
// every role, and the three login-settings rows. Nothing may crash; a stored
// tree never adds, drops or renames a right nor changes a text; at least one
// login way stays on; and what is loaded survives its own stored form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QtCore/QByteArray>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include "accountmanager.h"

extern "C" const char* __lsan_default_suppressions()
{
    // Qt 5.15's JSON parser leaks on some repeated keys, inside Qt.
    return "leak:libQt5Core.so\n";
}

namespace {

// The tree with every "value" removed: its shape and texts.
QJsonArray shape(const QJsonArray& tree)
{
    QJsonArray out;
    for (const QJsonValue& c : tree) {
        QJsonObject cat = c.toObject();
        QJsonArray childs;
        for (const QJsonValue& i : cat.value(QStringLiteral("childs")).toArray()) {
            QJsonObject item = i.toObject();
            item.remove(QStringLiteral("value"));
            childs.append(item);
        }
        cat.insert(QStringLiteral("childs"), childs);
        out.append(cat);
    }
    return out;
}

void checkSpecialValue(AccountManager& manager, const QString& text, int role)
{
    AccountInfo info;
    info.name = QStringLiteral("fuzz");
    info.accounttype = role;
    info.resetAllPermission();
    manager.accountInfoSpecialValueFromString(info, text);

    if (shape(info.permissions) != shape(AccountInfo::defaultPermissions(role))
        || shape(info.specialPermissions) != shape(AccountInfo::defaultSpecialPermissions(role)))
        std::abort();

    AccountInfo again;
    again.name = info.name;
    again.accounttype = role;
    again.resetAllPermission();
    manager.accountInfoSpecialValueFromString(again, manager.accountInfoSpecialValueToString(info));
    if (again.alias != info.alias || again.faceData != info.faceData || again.permissions != info.permissions
        || again.specialPermissions != info.specialPermissions)
        std::abort();
}

void checkSettings(const QJsonObject& object)
{
    AccountManager manager;
    manager.setValueParamsFromJson(object, false);
    if (!manager.isUseFace && !manager.isUsePWD)
        std::abort();
    manager.setFeatureParamsFromJson(object, false);
    if (!manager.isUseFace && !manager.isUsePWD)
        std::abort();
    manager.setCameraParamsFromJson(object, false);

    AccountManager again;
    again.setValueParamsFromJson(AccountManager::stringToJson(AccountManager::jsonToString(manager.getValueParamsToJson())), false);
    again.setFeatureParamsFromJson(
        AccountManager::stringToJson(AccountManager::jsonToString(manager.getFeatureParamsToJson())), false);
    again.setCameraParamsFromJson(
        AccountManager::stringToJson(AccountManager::jsonToString(manager.getCameraParamsToJson())), false);
    if (again.getValueParamsToJson() != manager.getValueParamsToJson()
        || again.getFeatureParamsToJson() != manager.getFeatureParamsToJson()
        || again.getCameraParamsToJson() != manager.getCameraParamsToJson())
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
    AccountManager manager;
    for (int role : {1, 2, 4, 8})
        checkSpecialValue(manager, text, role);
    checkSettings(AccountManager::stringToJson(text));
    return 0;
}
