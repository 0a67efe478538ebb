// Feeds arbitrary bytes as change_project's body through the project-name
// readers. Nothing may crash; a name that passes may only be made of ASCII
// letters, digits, "-" and "_" and stay short, so it can never leave the
// groups' folder; the offered list holds only names that pass, never "default".
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QtCore/QByteArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QStringList>

#include "networkapi_projectname.h"
#include "paragroupcopy.h"
#include "publictools.h"

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void checkName(const QString& name)
{
    const projectname::Check result = projectname::check(name);
    check((result == projectname::Check::Empty) == name.isEmpty());
    if (result != projectname::Check::Ok)
        return;
    check(name.size() <= paragroup::kMaxNameChars);
    check(paragroup::isSafeGroupName(name));
    for (const QChar c : name)
        check(c.unicode() < 128 && (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_')));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), int(size));
    checkName(projectname::fromBody(parseJson(input).object()));
    // The raw bytes as a name, and split as a folder listing.
    const QString text = QString::fromUtf8(input);
    checkName(text);
    const QStringList folders = text.split(QLatin1Char('\n'));
    const QStringList offered = projectname::offered(folders);
    check(offered.size() <= folders.size());
    for (const QString& name : offered) {
        check(projectname::check(name) == projectname::Check::Ok);
        check(name != QLatin1String(paragroup::kDefaultGroup));
    }
    return 0;
}
