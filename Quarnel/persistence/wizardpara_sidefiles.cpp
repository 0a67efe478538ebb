// The parameter set's side files ("sysadd.txt", "name.txt", "config.json")
// and the processor description from "/proc/cpuinfo".
#include "wizardpara.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonParseError>
#include <QtCore/QLoggingCategory>
#include <QtCore/QRegularExpression>
#include <QtCore/QTextStream>

#include "filereplace.h"
#include "globals.h"
#include "paragroupcopy.h"
#include "platformpaths.h"
#include "textrows.h"

Q_DECLARE_LOGGING_CATEGORY(lcWizardPara)

namespace {

const char kIONameFile[] = "name.txt";
const char kConfigFile[] = "config.json";
// Key of config.json's array of processor model names; loadConfigFromJson logs it and isSupportLCD
// matches against it.
const char kNoLcdKey[] = "not_Support_LCD_CPU";

// Text rows of the built-in I/O names.
constexpr int kRowReserved = 304;

// The leading decimal integer of `text` after white space, as a text stream
// reads it: `empty` when there is nothing but white space, 0 when the text
// does not start with a number.
int leadingInteger(const QString& text, int empty)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return empty;
    int end = 0;
    // The sign is optional, and digits are counted from just after it.
    if (t.at(0) == QLatin1Char('-') || t.at(0) == QLatin1Char('+'))
        end = 1;
    const int digits = end;
    while (end < t.size() && t.at(end).unicode() < 128 && t.at(end).isDigit())
        ++end;
    // A sign with no digits, or text such as "abc", gives 0; "  42 rest" gives 42.
    if (end == digits)
        return 0;
    bool ok = false;
    // toInt fails on a number beyond int's range, which also gives 0.
    const int value = t.left(end).toInt(&ok);
    return ok ? value : 0;
}

// An index outside gInName gives the reserved text; gLan picks the language column.
QString inputName(int index)
{
    if (index < 0 || index >= kInNames)
        return lanStr(kRowReserved);
    return QString::fromUtf8(gInName[index][gLan]);
}

QString outputName(int index)
{
    if (index < 0 || index >= kOutNames)
        return lanStr(kRowReserved);
    return QString::fromUtf8(gOutName[index][gLan]);
}

// The text after the first colon, trimmed: "model name\t: Intel(R) ..." gives "Intel(R) ...". A
// line without a colon gives an empty text.
QString afterColon(const QString& line)
{
    const int colon = line.indexOf(QLatin1Char(':'));
    return colon < 0 ? QString() : line.mid(colon + 1).trimmed();
}

}  // namespace

// ---------------------------------------------------------------------------
// Parameter group

void WizardPara::LoadAddFile()
{
    // Starts at -1, so a file that cannot be read leaves the index at -1, which updateGroupName
    // names "default".
    groupIndex = -1;
    QFile file{PlatformPaths::programPath(QLatin1String(paragroup::kGroupIndexFile))};
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // An empty file gives -1 and a non-numeric one gives 0.
        groupIndex = leadingInteger(QString::fromUtf8(file.readAll()), -1);
        file.close();
    } else if (!QFileInfo::exists(file.fileName())) {
        QString error;
        if (!writeFileWhole(file.fileName(), QByteArrayLiteral("-1"), &error))
            qCWarning(lcWizardPara).noquote() << "group index not created:" << error;
    }
    // Called on every path, so groupDir and groupName always follow the index.
    updateGroupName();
}

bool WizardPara::SaveAddFile()
{
    // Whole or not at all: the next start must find an index, old or new.
    QString error;
    const bool saved = writeFileWhole(PlatformPaths::programPath(QLatin1String(paragroup::kGroupIndexFile)),
                                      paragroup::groupIndexText(groupIndex), &error);
    if (!saved) {
        qCWarning(lcWizardPara).noquote() << "group index" << groupIndex << "not stored:" << error;
        return false;
    }
    // After a failed write groupName keeps its old value, though groupIndex already holds the new
    // one.
    updateGroupName();
    return true;
}

void WizardPara::updateGroupName()
{
    groupDir = QDir(PlatformPaths::programPath(QLatin1String(paragroup::kGroupFolder)));
    if (!groupDir.exists())
        QDir().mkpath(groupDir.path());
    const QStringList names = paragroup::groupFolders(PlatformPaths::programDir());
    const int index = groupIndex;
    // An index outside the folder list, -1 included, gives "default". The assignment goes through
    // SharedText's lock, for readers on the other thread.
    groupName = index >= 0 && index < names.size() ? names.at(index) : QStringLiteral("default");
}

QString WizardPara::getCurGroupName() const
{
    return groupName.text();
}

// ---------------------------------------------------------------------------
// I/O names

void WizardPara::LoadIOName()
{
    QFile file{PlatformPaths::programPath(QLatin1String(kIONameFile))};
    // When name.txt exists, its first eight lines become entries 0 to 7; missing lines become
    // empty texts, entries 8 to 17 keep their previous values, and no mode-based names are
    // applied.
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&file);
        in.setCodec("UTF-8");
        for (int i = 0; i < 8; ++i)
            gaName[i] = in.atEnd() ? QString() : in.readLine();
        return;
    }

    // Without name.txt every entry starts as the reserved text.
    for (QString& name : gaName)
        name = lanStr(kRowReserved);
    // Entries 0 to 7 by machine mode; 0 leaves the reserved text.
    static const int kBuiltIn[3][8] = {
        {301, 302, 303, 304, 305, 306, 307, 304},
        {301, 302, 376, 377, 305, 378, 307, 304},
        {379, 380, 381, 382, 378, 306, 307, 304},
    };
    // Modes 0 to 2 take one row of the table for entries 0 to 7; entries 8 to 17 keep the reserved
    // text.
    if (sysFun >= 0 && sysFun <= 2) {
        for (int i = 0; i < 8; ++i)
            gaName[i] = lanStr(kBuiltIn[sysFun][i]);
    } else if (sysFun == 3) {
        gaName[0] = inputName(InputName[0]);
        gaName[1] = lanStr(textrow::kSafetyDoor);
        for (int i = 1; i < 8; ++i)
            gaName[i + 1] = inputName(InputName[i]);
        gaName[9] = outputName(OutputName[0]);
        gaName[10] = outputName(OutputName[1]);
        gaName[11] = lanStr(textrow::kAlarm);
        for (int i = 2; i < 8; ++i)
            gaName[i + 10] = outputName(OutputName[i]);
    }
}

// ---------------------------------------------------------------------------
// Processor and configuration

void WizardPara::loadCpuInfo()
{
    QFile file(PlatformPaths::path(QStringLiteral("/proc/cpuinfo")));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qCWarning(lcWizardPara) << "Failed to open /proc/cpuinfo";
        return;
    }
    QByteArray content = file.readAll();
    file.close();
    // The text is cut at the first zero byte.
    const int zero = content.indexOf('\0');
    if (zero >= 0)
        content.truncate(zero);

    static const QRegularExpression kIntelN(QStringLiteral("Intel\\(R\\)\\s+(\\w+\\d{1,5})"));
    static const QRegularExpression kIntelBrand(
        QStringLiteral("Intel\\(R\\)\\s+(\\w+)\\(TM\\)\\s+(\\w+)-(\\w+\\d{1,5})"));
    static const QRegularExpression kCeleron(QStringLiteral("Intel\\(R\\)\\s+Celeron\\(R\\)\\s+(\\w+)\\s+@"));
    static const QRegularExpression kPentium(QStringLiteral("Intel\\(R\\)\\s+Pentium\\(R\\)\\s+(\\w+)\\s+@"));
    static const QRegularExpression kRyzen(QStringLiteral("AMD\\s+(Ryzen\\s+\\w+)\\s+(\\d{1,4})"));

    const QStringList lines = QString::fromUtf8(content).split(QLatin1Char('\n'));
    // Each processor's block repeats "model name", so the last one decides. Fields are not cleared
    // first, and a line that matches nothing leaves earlier values.
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("vendor_id"))) {
            cpuVendor = afterColon(line);
            continue;
        }
        if (!line.startsWith(QLatin1String("model name")))
            continue;
        cpuModelName = afterColon(line);

        // Only the first pattern that matches counts.
        QRegularExpressionMatch m = kIntelN.match(cpuModelName);
        if (m.hasMatch()) {
            const QString model = m.captured(1);
            if (model.startsWith(QLatin1Char('N'))) {
                cpuProductLine = QStringLiteral("Core");
                cpuSeries = QStringLiteral("N");
                cpuGenerationText = model;
                cpuGeneration = 99;
            }
            continue;
        }
        m = kIntelBrand.match(cpuModelName);
        if (m.hasMatch()) {
            cpuProductLine = m.captured(1);
            cpuSeries = m.captured(2);
            cpuGenerationText = m.captured(3);
            if (cpuGenerationText.startsWith(QLatin1Char('N'))) {
                cpuGeneration = 99;
            } else {
                bool ok = false;
                // The generation is the model number minus its last three characters: "8700" gives
                // 8 and "10700" gives 10. A non-numeric remainder gives 0.
                const int generation = cpuGenerationText.chopped(3).toInt(&ok);
                cpuGeneration = ok ? generation : 0;
            }
            continue;
        }
        m = kCeleron.match(cpuModelName);
        if (m.hasMatch()) {
            cpuProductLine = QStringLiteral("Celeron");
            cpuSeries = QStringLiteral("Celeron ") + m.captured(1);
            // Only J models get generation 11; other Celeron models keep the previous generation.
            if (m.captured(1).startsWith(QLatin1Char('J')))
                cpuGeneration = 11;
            continue;
        }
        m = kPentium.match(cpuModelName);
        if (m.hasMatch()) {
            cpuProductLine = QStringLiteral("Pentium");
            cpuSeries = QStringLiteral("Pentium ") + m.captured(1);
            if (m.captured(1).startsWith(QLatin1Char('N')))
                cpuGeneration = 11;
            continue;
        }
        m = kRyzen.match(cpuModelName);
        if (m.hasMatch()) {
            cpuProductLine = QStringLiteral("Ryzen");
            cpuSeries = m.captured(1);
            // The first digit of the model number: "AMD Ryzen 5 3600" gives series "Ryzen 5" and
            // generation 3.
            cpuGeneration = m.captured(2).left(1).toInt();
        }
    }

    qCInfo(lcWizardPara).noquote() << "Vendor:" << cpuVendor;
    qCInfo(lcWizardPara).noquote() << "Model Name:" << cpuModelName;
    qCInfo(lcWizardPara).noquote() << "Product Line:" << cpuProductLine;
    qCInfo(lcWizardPara).noquote() << "Series:" << cpuSeries;
    qCInfo(lcWizardPara).noquote() << "Generation:" << cpuGenerationText;
    qCInfo(lcWizardPara).noquote() << "Generation:" << cpuGeneration;
}

void WizardPara::loadConfigFromJson()
{
    QFile file{PlatformPaths::programPath(QLatin1String(kConfigFile))};
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcWizardPara).noquote() << "Failed to open file:" << kConfigFile;
        return;
    }
    const QByteArray content = file.readAll();
    file.close();

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError) {
        qCWarning(lcWizardPara).noquote() << "JSON parse error:" << error.errorString();
        return;
    }
    if (!document.isObject()) {
        qCWarning(lcWizardPara) << "JSON is not an object.";
        return;
    }
    // Stored before the list is checked, so isSupportLCD reads whatever object the file holds.
    configJson = document.object();
    const QJsonValue list = configJson.value(QLatin1String(kNoLcdKey));
    if (!list.isArray()) {
        qCWarning(lcWizardPara) << "JSON does not contain 'cpu_list' array.";
        return;
    }
    qCInfo(lcWizardPara) << "CPU List:";
    for (const QJsonValue& v : list.toArray())
        if (v.isString())
            qCInfo(lcWizardPara).noquote() << " -" << v.toString();
}

bool WizardPara::isSupportLCD() const
{
    // A missing key, or no configuration at all, gives an empty array, so every processor then
    // supports the LCD.
    const QJsonArray list = configJson.value(QLatin1String(kNoLcdKey)).toArray();
    for (const QJsonValue& v : list)
        if (v.isString() && v.toString() == cpuModelName)
            return false;
    return true;
}

QString WizardPara::getVersion()
{
    return QStringLiteral("18.0.2.9") + QLatin1Char('-') + QString::number(1);
}
