#include "networkapi_projectname.h"

#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>

#include "paragroupcopy.h"

namespace projectname {

QString fromBody(const QJsonObject& body)
{
    const QJsonValue value = body.value(QLatin1String(kBodyKey));
    return value.isString() ? value.toString() : QString();
}

Check check(const QString& name)
{
    if (name.isEmpty())
        return Check::Empty;
    // A longer name could be listed but never restored.
    if (name.size() > paragroup::kMaxNameChars)
        return Check::BadFormat;
    for (const QChar c : name) {
        const ushort u = c.unicode();
        const bool allowed = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                             u == '-' || u == '_';
        if (!allowed)
            return Check::BadFormat;
    }
    return Check::Ok;
}

QStringList offered(const QStringList& folders)
{
    QStringList names;
    for (const QString& folder : folders) {
        // Exactly the names change_project accepts: a folder such as
        // "mould.rev" is not offered as "mould", which names no group.
        if (check(folder) != Check::Ok || folder == QLatin1String(paragroup::kDefaultGroup))
            continue;
        names.append(folder);
    }
    return names;
}

}  // namespace projectname
