// Feeds arbitrary text to the loading of "paramsjson": parsing, reading into
// the parameter set and the range check. Nothing may crash or read outside
// the tables, the range check must leave the globals in range, and the
// checked set must survive its own JSON form unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QtCore/QByteArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include "globals.h"
#include "passwordhash.h"
#include "wizardpara.h"

// Qt 5.15's JSON parser leaks a little on some objects with repeated keys
// (a program that only calls QJsonDocument::fromJson on such a case leaks
// the same). Allocations made inside Qt are not ours to report; objects this
// code allocates itself still are, as their stacks start in our frames.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt5Core.so\n";
}

namespace {
WizardPara loaded(const QJsonObject& object)
{
    WizardPara w;
    w.cpuProductLine = QStringLiteral("Core");
    w.cpuGeneration = 8;
    w.SetParamfromJson(object);
    w.CheckParamRange();
    return w;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A plain password in the input is hashed; keep that cheap.
    static const bool cheapHashes = [] {
        PasswordHash::setDefaultIterations(PasswordHash::kMinIterations);
        return true;
    }();
    (void)cheapHashes;

    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const WizardPara w = loaded(QJsonDocument::fromJson(bytes).object());

    if (gLan < 0 || gLan >= kLanguages || gDNum < 2 || gDNum > kMaxDetections)
        std::abort();
    for (int i = 0; i < kMaxDetections; ++i)
        if (w.detectTrigInput[i] < -1 || w.detectTrigInput[i] > 255)
            std::abort();
    const QString password = w.passwordHash();
    if (!password.isEmpty() && !PasswordHash::isHashForm(password))
        std::abort();
    if (!w.GetParamFromName(QStringLiteral("saveImageDays")).isUndefined())
        std::abort();

    const QString text = w.paramsJsonText();
    const WizardPara again = loaded(QJsonDocument::fromJson(text.toUtf8()).object());
    if (again.paramsJsonText() != text)
        std::abort();
    return 0;
}
