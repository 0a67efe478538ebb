#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtCore/QVector>

// Settings of the installation itself, outside the parameter groups: ports and
// addresses, device paths, station mode and the like. One file,
// "./station.ini" (owner read/write only), declared once in the table below.
class StationSettings
{
public:
    // Secret: a password; the table holds its built-in default, the file only
    // ever its hash (PasswordHash), and nothing until it is changed.
    enum class Type { Bool, Int, String, Secret };

    struct Entry
    {
        const char* key;
        Type type;
        QVariant defaultValue;
        int minimum = 0;  // Int only
        int maximum = 0;  // Int only
        const char* meaning = "";
    };

    static constexpr const char* kFileName = "station.ini";

    // Keys, so callers never spell them twice.
    static constexpr const char* kMode = "station/mode";
    static constexpr const char* kDeskRoot = "station/deskRoot";
    static constexpr const char* kModbusAddress = "modbus/address";
    static constexpr const char* kModbusPort = "modbus/port";
    static constexpr const char* kHttpAddress = "http/address";
    static constexpr const char* kHttpPort = "http/port";
    // A bearer token every API request must carry; empty: none. Compared
    // with what clients send, so kept readable (file mode 0600), never logged.
    // Read as written; the HTTP engine judges whether it is usable.
    static constexpr const char* kHttpToken = "http/token";
    // What httpToken() gives for a stored value that is no text
    // ("@Invalid()", "@Variant(...)"): a token was meant, so the API is not
    // opened; this is no usable bearer word, and every request is refused.
    static constexpr const char* kNoTextToken = "<not text>";
    static constexpr const char* kSerialDevice = "io/serialDevice";
    static constexpr const char* kSettingsPassword = "passwords/settings";
    // The built-in logins: the factory password of "admin" and the password
    // of "_admin"; the password of "root".
    static constexpr const char* kAdminPassword = "passwords/admin";
    static constexpr const char* kRootPassword = "passwords/root";
    // The thermal cameras' login. A camera takes it in the clear, so it is
    // kept readable here (file mode 0600) and nowhere else.
    static constexpr const char* kThermalUser = "thermal/user";
    static constexpr const char* kThermalPassword = "thermal/password";
    // The monitor agent on the local host, and the folder whose ftok keys
    // name the screen-video memory the agents read.
    static constexpr const char* kAgentPort = "agent/port";
    static constexpr const char* kVideoKeyPath = "agent/videoKeyPath";
    // The online update server; no host: the update dialog reports the network.
    static constexpr const char* kUpdateHost = "update/host";
    static constexpr const char* kUpdatePort = "update/port";
    // How long the recovery launcher waits before it checks the main
    // program's start record.
    static constexpr const char* kLauncherCheckDelay = "launcher/checkDelayMs";

    // `path` defaults to "./station.ini" in the working (program) folder.
    explicit StationSettings(const QString& path = QString());

    static const QVector<Entry>& table();
    static const Entry* find(const QString& key);

    QString path() const { return _path; }

    // The stored value when it is present, of the right type and in range;
    // otherwise the default (a bad stored value is logged once per read).
    // A Secret reads as its hash form: a plain text found in the file is
    // replaced there by its hash; the default gives the default's hash.
    QVariant value(const QString& key) const;
    bool setValue(const QString& key, const QVariant& value);

    // Writes every missing key with its default (Secrets stay out until they
    // are set). The file is 0600 from the moment it exists.
    bool ensureFile() const;

    // Keys in the file the table lacks: a misspelt section or key, or one
    // in the wrong case. Each is ignored, its setting keeps its default.
    QStringList unknownKeys() const;
    // Warns of each by name, with the key of the table it likely means.
    void warnUnknownKeys() const;
    // The table's key that `key` likely means (same key in another case, or
    // the same name in another section); empty when none.
    static QString likelyMeant(const QString& key);

    // The hash of a Secret's built-in default, made once per process.
    static QString defaultSecretHash(const QString& key);

    // Typed accessors.
    QString mode() const;  // "auto", "station" or "desk"
    // Station mode: "station", or "auto" while running from the installed folder.
    bool isStationMode(const QString& programDir) const;
    // The folder standing in for "/" in desk mode: the setting, or
    // <programDir>/deskroot when it is empty or names the host's own root
    // (refused and logged).
    QString deskRoot(const QString& programDir) const;
    QString modbusAddress() const;
    int modbusPort() const;
    // The API's listen address: the setting, or when it is empty all
    // addresses in station mode and 127.0.0.1 in desk mode.
    QString httpAddress() const;
    int httpPort() const;
    // The token as written; kNoTextToken when the stored value is no text.
    QString httpToken() const;
    // The board's serial device; "%1" is replaced by the port number "isCom".
    QString serialDevice(int comPort) const;
    // The settings password a new parameter set starts with, as its hash.
    QString settingsPasswordHash() const;
    // The login the camera plug-ins get for their thermal cameras.
    QString thermalUser() const;
    QString thermalPassword() const;

    // Checks one value against its entry; `normalized` receives the typed value.
    static bool validate(const Entry& entry, const QVariant& raw, QVariant* normalized);


private:
    // Creates the file 0600, or narrows an existing one, before anything is
    // written into it. QSettings writes a temporary file and renames it over
    // the old one; the temporary file takes the old one's mode.
    bool makePrivate() const;

    QString _path;
};
