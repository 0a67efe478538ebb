/*
 * Reads and writes the station's INI settings through a fixed table of known keys, each with a
 * type, a default, a range and a description. Every getter goes through value(), which opens the
 * file anew, checks the stored value against its table entry and falls back to the default, with a
 * warning, when it does not fit. Secret entries always come back as hash texts: a missing one
 * yields a cached hash of its default, and a plain password found in the file is hashed and
 * written back. Writers first call makePrivate, so the file is owner-only before QSettings writes
 * to it.
 */
#include "stationsettings.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtNetwork/QHostAddress>
#include <QtCore/QHash>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMutex>
#include <QtCore/QSettings>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "passwordhash.h"
#include "platformpaths.h"

Q_LOGGING_CATEGORY(lcSettings, "quarnel.settings")

namespace {
const QVector<StationSettings::Entry>& buildTable()
{
    using T = StationSettings::Type;
    // A function-local static, built once on first use; find and likelyMeant scan it in order. Int
    // entries carry an inclusive minimum and maximum, and the other types leave both at 0.
    static const QVector<StationSettings::Entry> table = {
        {StationSettings::kMode, T::String, QStringLiteral("auto"), 0, 0,
         "auto: station mode when running from /root/bin-DIZ; station; desk"},
        {StationSettings::kDeskRoot, T::String, QString(), 0, 0,
         "root folder standing in for / in desk mode, never / itself; empty: <program folder>/deskroot"},
        {StationSettings::kModbusAddress, T::String, QString(), 0, 0,
         "Modbus TCP listen address; empty: all addresses"},
        {StationSettings::kModbusPort, T::Int, 502, 1, 65535, "Modbus TCP port"},
        {StationSettings::kHttpAddress, T::String, QString(), 0, 0,
         "HTTP API listen address; empty: all addresses in station mode, 127.0.0.1 in desk mode"},
        {StationSettings::kHttpPort, T::Int, 10100, 1, 65535, "HTTP API port"},
        {StationSettings::kHttpToken, T::String, QString(), 0, 0,
         "HTTP API bearer token every request must carry: one word of at least 16 letters, digits "
         "or -._~+/ with = only at its end; empty: no authentication; anything else refuses "
         "every request; read at start"},
        {StationSettings::kSerialDevice, T::String, QStringLiteral("/dev/ttyS%1"), 0, 0,
         "I/O board serial device; %1 is the port number"},
        {StationSettings::kSettingsPassword, T::Secret, QStringLiteral("9173"), 0, 0,
         "settings password of a new parameter set"},
        {StationSettings::kAdminPassword, T::Secret, QStringLiteral("9461"), 0, 0,
         "factory password of the account admin and password of _admin"},
        {StationSettings::kRootPassword, T::Secret, QStringLiteral("63957412"), 0, 0,
         "password of the manufacturer account root"},
        {StationSettings::kThermalUser, T::String, QStringLiteral("admin"), 0, 0,
         "user name the camera plug-ins log in to thermal cameras with"},
        {StationSettings::kThermalPassword, T::String, QStringLiteral("wxyz9876"), 0, 0,
         "password of that login; sent to the camera in the clear"},
        {StationSettings::kAgentPort, T::Int, 10431, 1, 65535, "monitor agent port on 127.0.0.1"},
        {StationSettings::kVideoKeyPath, T::String, QStringLiteral("/tmp"), 0, 0,
         "existing path whose ftok keys name the screen-video memory and semaphore"},
        {StationSettings::kUpdateHost, T::String, QString(), 0, 0,
         "update server host; empty: no online update"},
        {StationSettings::kUpdatePort, T::Int, 10440, 1, 65535, "update server port"},
        {StationSettings::kLauncherCheckDelay, T::Int, 300000, 0, 86400000,
         "milliseconds the recovery launcher waits before checking the last start"},
    };
    return table;
}

bool isAddressOrEmpty(const QString& text)
{
    // Only literal IP addresses pass: a host name gives a null QHostAddress and is refused.
    return text.isEmpty() || !QHostAddress(text).isNull();
}

// What QSettings reads from an INI file as text: a plain value, or a list
// where it was written with a comma. "@Invalid()" and "@Variant(...)" are not.
bool isText(const QVariant& raw)
{
    // Example: an unquoted "80, 81" reads as a StringList of two items and still counts as text.
    return raw.type() == QVariant::String || raw.type() == QVariant::StringList ||
           raw.type() == QVariant::ByteArray;
}

// Longest plain password that still fits a 100-byte field with its zero.
constexpr int kMaxSecretBytes = 98;

}  // namespace

bool StationSettings::makePrivate() const
{
    const QByteArray path = QFile::encodeName(_path);
    // O_CREAT without O_EXCL: an existing file is kept, and a missing one is created empty. fchmod
    // then sets exactly 0600 on the opened file, whatever its earlier mode or the umask.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        qCWarning(lcSettings) << "cannot create" << _path << ":" << qt_error_string(errno);
        return false;
    }
    const bool ok = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    if (!ok)
        qCWarning(lcSettings) << "cannot make" << _path << "owner-only";
    return ok;
}

StationSettings::StationSettings(const QString& path)
    : _path(path.isEmpty() ? PlatformPaths::programPath(QLatin1String(kFileName)) : path)
{
}

const QVector<StationSettings::Entry>& StationSettings::table()
{
    return buildTable();
}

const StationSettings::Entry* StationSettings::find(const QString& key)
{
    // An exact, case-sensitive match on the full key; likelyMeant deals with near misses.
    for (const Entry& entry : table())
        if (key == QLatin1String(entry.key))
            return &entry;
    return nullptr;
}

bool StationSettings::validate(const Entry& entry, const QVariant& raw, QVariant* normalized)
{
    const QString key = QLatin1String(entry.key);
    // true only after *normalized is set, so callers can ignore *normalized on false.
    switch (entry.type) {
    case Type::Bool: {
        // Bool: a real bool passes as it is. Text is matched after trimming and lower-casing, so "
        // TRUE " and "0" are accepted but "yes" is not.
        const QString text = raw.toString().trimmed().toLower();
        if (raw.type() == QVariant::Bool) {
            *normalized = raw.toBool();
            return true;
        }
        if (text == QLatin1String("true") || text == QLatin1String("1")) {
            *normalized = true;
            return true;
        }
        if (text == QLatin1String("false") || text == QLatin1String("0")) {
            *normalized = false;
            return true;
        }
        return false;
    }
    case Type::Int: {
        bool ok = false;
        // Int: the trimmed text must parse as a whole and lie within the entry's inclusive range,
        // so a port of 0 or 70000 fails against 1 .. 65535.
        const int v = raw.toString().trimmed().toInt(&ok);
        if (!ok || v < entry.minimum || v > entry.maximum)
            return false;
        *normalized = v;
        return true;
    }
    case Type::String: {
        if (!isText(raw))
            return false;
        // An unquoted value with a comma reads as a list: it is the text as written.
        const QString text = raw.type() == QVariant::StringList
                                 ? raw.toStringList().join(QLatin1Char(','))
                                 : raw.toString();
        // Mode must be one of the three words, compared case-sensitively.
        if (key == QLatin1String(kMode) && text != QLatin1String("auto") &&
            text != QLatin1String("station") && text != QLatin1String("desk"))
            return false;
        if ((key == QLatin1String(kModbusAddress) || key == QLatin1String(kHttpAddress)) &&
            !isAddressOrEmpty(text))
            return false;
        // The serial device must be an absolute path.
        if (key == QLatin1String(kSerialDevice) && !text.startsWith(QLatin1Char('/')))
            return false;
        // A desk run with "/" as its root would read and write the host's own
        // device and system files.
        if (key == QLatin1String(kDeskRoot) && PlatformPaths::isHostRoot(text))
            return false;
        *normalized = text;
        return true;
    }
    case Type::Secret: {
        // A hash form, or a plain password that value()/setValue() hash.
        const QString text = raw.toString();
        // Secret: any non-empty text of up to 98 UTF-8 bytes, hashed or plain. The limit counts
        // bytes, so 40 three-byte characters (120 bytes) fail.
        if (text.isEmpty() || text.toUtf8().size() > kMaxSecretBytes)
            return false;
        *normalized = text;
        return true;
    }
    }
    return false;
}

QString StationSettings::defaultSecretHash(const QString& key)
{
    // One hash per secret key for the life of the process. Repeated reads of a missing secret
    // return the same text rather than a new salt each time, and PBKDF2 runs once per key. The
    // mutex guards the shared map across threads.
    static QMutex mutex;
    static QHash<QString, QString> hashes;
    const Entry* entry = find(key);
    // Unknown keys and non-secret keys give an empty string.
    if (!entry || entry->type != Type::Secret)
        return QString();
    QMutexLocker locker(&mutex);
    auto it = hashes.find(key);
    if (it == hashes.end())
        it = hashes.insert(key, PasswordHash::make(entry->defaultValue.toString()));
    return it.value();
}

QVariant StationSettings::value(const QString& key) const
{
    const Entry* entry = find(key);
    if (!entry) {
        qCWarning(lcSettings) << "unknown station setting" << key;
        return QVariant();
    }
    // The file is opened on each call, and nothing is kept between reads.
    QSettings settings(_path, QSettings::IniFormat);
    const bool secret = entry->type == Type::Secret;
    // A missing key is not warned about: its default is used, hashed for a secret.
    if (!settings.contains(key))
        return secret ? QVariant(defaultSecretHash(key)) : entry->defaultValue;
    QVariant normalized;
    // An unusable value is not rewritten: it stays in the file and warns again on every read.
    if (!validate(*entry, settings.value(key), &normalized)) {
        if (secret) {
            qCWarning(lcSettings) << "station setting" << key << "is not usable, using the default";
            return defaultSecretHash(key);
        }
        qCWarning(lcSettings).nospace() << "station setting " << key << " is out of range ("
                                        << entry->meaning << "), using " << entry->defaultValue;
        return entry->defaultValue;
    }
    // The hash is written back only when makePrivate succeeds. It is returned either way, but
    // without the write a later read hashes again with a new salt.
    if (secret && !PasswordHash::isHashForm(normalized.toString())) {
        // Written in the clear by hand: accepted once, kept as its hash.
        const QString hash = PasswordHash::make(normalized.toString());
        if (makePrivate()) {
            settings.setValue(key, hash);
            settings.sync();
        }
        qCInfo(lcSettings) << "station setting" << key << "was stored in the clear; replaced by its hash";
        return hash;
    }
    return normalized;
}

bool StationSettings::setValue(const QString& key, const QVariant& value)
{
    const Entry* entry = find(key);
    QVariant normalized;
    if (!entry || !validate(*entry, value, &normalized))
        return false;
    // A plain password is hashed before storing. A value already in hash form is stored as given,
    // so a hash taken from another station works.
    if (entry->type == Type::Secret && !PasswordHash::isHashForm(normalized.toString()))
        normalized = PasswordHash::make(normalized.toString());
    if (!makePrivate())
        return false;
    QSettings settings(_path, QSettings::IniFormat);
    settings.setValue(key, normalized);
    settings.sync();
    // true only when the sync reported no error.
    return settings.status() == QSettings::NoError;
}

bool StationSettings::ensureFile() const
{
    if (!makePrivate())
        return false;
    QSettings settings(_path, QSettings::IniFormat);
    // Fills in each missing non-secret key with its default and keeps values already there.
    // Secrets are left out, so no default password is written to the file; value() supplies their
    // hashes.
    for (const Entry& entry : table())
        if (entry.type != Type::Secret && !settings.contains(QLatin1String(entry.key)))
            settings.setValue(QLatin1String(entry.key), entry.defaultValue);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

QStringList StationSettings::unknownKeys() const
{
    QStringList unknown;
    // A missing file has no unknown keys.
    if (!QFileInfo::exists(_path))
        return unknown;
    const QSettings settings(_path, QSettings::IniFormat);
    // allKeys returns keys inside a section as section/name, and they are matched against the
    // table as they stand.
    for (const QString& key : settings.allKeys()) {
        if (!find(key))
            unknown << key;
    }
    return unknown;
}

void StationSettings::warnUnknownKeys() const
{
    for (const QString& key : unknownKeys()) {
        // One warning per unknown key, with a suggestion only when likelyMeant finds a single
        // candidate.
        const QString meant = likelyMeant(key);
        if (meant.isEmpty())
            qCWarning(lcSettings).noquote() << "station.ini:" << key << "is no station setting and is ignored";
        else
            qCWarning(lcSettings).noquote() << "station.ini:" << key << "is no station setting and is ignored;"
                                            << "was" << meant << "meant?";
    }
}

QString StationSettings::likelyMeant(const QString& key)
{
    // A key that differs only in letter case is returned directly. Failing that, a key in the
    // wrong section is suggested only when exactly one known key has the same last part, compared
    // case-insensitively.
    const QString name = key.section(QLatin1Char('/'), -1);
    QStringList sameName;
    for (const Entry& entry : table()) {
        const QString known = QLatin1String(entry.key);
        if (known.compare(key, Qt::CaseInsensitive) == 0)
            return known;
        if (known.section(QLatin1Char('/'), -1).compare(name, Qt::CaseInsensitive) == 0)
            sameName << known;
    }
    // "port" alone could be any of four.
    return sameName.size() == 1 ? sameName.first() : QString();
}

QString StationSettings::mode() const
{
    return value(QLatin1String(kMode)).toString();
}

bool StationSettings::isStationMode(const QString& programDir) const
{
    const QString m = mode();
    if (m == QLatin1String("station"))
        return true;
    if (m == QLatin1String("desk"))
        return false;
    // auto: station mode only when programDir is the installed program folder.
    return PlatformPaths::isInstalledProgramDir(programDir);
}

QString StationSettings::deskRoot(const QString& programDir) const
{
    // value() has refused (and logged) a root that is the host's own.
    const QString root = value(QLatin1String(kDeskRoot)).toString();
    // An empty setting means the folder deskroot inside programDir.
    return root.isEmpty() ? QDir(programDir).filePath(QStringLiteral("deskroot")) : root;
}

QString StationSettings::modbusAddress() const
{
    return value(QLatin1String(kModbusAddress)).toString();
}

int StationSettings::modbusPort() const
{
    return value(QLatin1String(kModbusPort)).toInt();
}

QString StationSettings::httpAddress() const
{
    // An explicit address wins in either mode. Only an empty one is replaced: by an empty string
    // (all addresses) in station mode, or by the loopback address in desk mode.
    const QString address = value(QLatin1String(kHttpAddress)).toString();
    if (!address.isEmpty())
        return address;
    // A desk run (a developer's machine) keeps the API to itself unless told otherwise.
    return isStationMode(PlatformPaths::programDir()) ? QString() : QStringLiteral("127.0.0.1");
}

int StationSettings::httpPort() const
{
    return value(QLatin1String(kHttpPort)).toInt();
}

QString StationSettings::httpToken() const
{
    const QString key = QLatin1String(kHttpToken);
    const QSettings settings(_path, QSettings::IniFormat);
    // The raw QSettings value is checked before value(), which would turn a non-text value into
    // the empty default. Instead, the kNoTextToken text is returned, which leads to the refusals
    // the warning announces.
    if (settings.contains(key) && !isText(settings.value(key))) {
        // Read as no token at all, it would leave the API open to everyone.
        qCWarning(lcSettings) << "station setting" << key
                              << "is no text: every API request is refused (401) until it is mended";
        return QString::fromLatin1(kNoTextToken);
    }
    return value(key).toString();
}

QString StationSettings::serialDevice(int comPort) const
{
    QString device = value(QLatin1String(kSerialDevice)).toString();
    // Only a device containing %1 takes the port number, so /dev/ttyS%1 with comPort 2 gives
    // /dev/ttyS2; a fixed path is returned unchanged.
    if (device.contains(QLatin1String("%1")))
        device = device.arg(comPort);
    return device;
}

QString StationSettings::settingsPasswordHash() const
{
    // A hash text is returned, never the plain password, since value() hashes every secret.
    return value(QLatin1String(kSettingsPassword)).toString();
}

QString StationSettings::thermalUser() const
{
    return value(QLatin1String(kThermalUser)).toString();
}

QString StationSettings::thermalPassword() const
{
    // A String entry, not a Secret, so it comes back as written, ready to be sent to the camera.
    return value(QLatin1String(kThermalPassword)).toString();
}
