#include <QtCore/QFile>
#include <QtCore/QSettings>

#include <gtest/gtest.h>

#include "passwordhash.h"
#include "stationsettings.h"
#include "testsupport.h"

namespace {

class StationSettingsTest : public qntest::ProgramDirTest
{
protected:
    void store(const QString& key, const QVariant& raw)
    {
        QSettings s(programDir.filePath("station.ini"), QSettings::IniFormat);
        s.setValue(key, raw);
    }
};

TEST_F(StationSettingsTest, DefaultsWhenTheFileIsMissing)
{
    const StationSettings settings;
    EXPECT_EQ(settings.path(), programDir.filePath("station.ini"));
    EXPECT_EQ(settings.mode(), QString("auto"));
    EXPECT_EQ(settings.modbusPort(), 502);
    EXPECT_EQ(settings.httpPort(), 10100);
    EXPECT_TRUE(settings.modbusAddress().isEmpty());
    EXPECT_TRUE(settings.httpAddress().isEmpty());
    EXPECT_EQ(settings.serialDevice(2), QString("/dev/ttyS2"));
    EXPECT_EQ(settings.thermalUser(), QString("admin"));
    EXPECT_EQ(settings.thermalPassword(), QString("wxyz9876"));
    EXPECT_FALSE(QFile::exists(programDir.filePath("station.ini")));  // reading creates nothing
}

struct StoredCase
{
    const char* name;
    const char* key;
    QVariant stored;
    QVariant expected;
};

TEST_F(StationSettingsTest, StoredValuesAreCheckedAgainstTheirRange)
{
    const QString passwordHash = PasswordHash::make("2468", PasswordHash::kMinIterations);
    const StoredCase cases[] = {
        {"port in range", StationSettings::kModbusPort, "1502", 1502},
        {"lowest port", StationSettings::kHttpPort, "1", 1},
        {"highest port", StationSettings::kHttpPort, "65535", 65535},
        {"port zero", StationSettings::kModbusPort, "0", 502},
        {"port too high", StationSettings::kHttpPort, "70000", 10100},
        {"port not a number", StationSettings::kModbusPort, "five", 502},
        {"negative port", StationSettings::kModbusPort, "-1", 502},
        {"address", StationSettings::kHttpAddress, "127.0.0.1", "127.0.0.1"},
        {"ipv6 address", StationSettings::kModbusAddress, "::1", "::1"},
        {"host name is no address", StationSettings::kHttpAddress, "station.local", ""},
        {"mode station", StationSettings::kMode, "station", "station"},
        {"mode desk", StationSettings::kMode, "desk", "desk"},
        {"unknown mode", StationSettings::kMode, "production", "auto"},
        {"serial path", StationSettings::kSerialDevice, "/dev/pts/7", "/dev/pts/7"},
        {"relative serial path", StationSettings::kSerialDevice, "ttyS1", "/dev/ttyS%1"},
        {"settings password hash", StationSettings::kSettingsPassword, passwordHash, passwordHash},
        {"thermal user", StationSettings::kThermalUser, "operator", "operator"},
        // A camera takes its login in the clear: kept as written, never hashed.
        {"thermal password", StationSettings::kThermalPassword, "Ab#12;x", "Ab#12;x"},
    };
    for (const StoredCase& c : cases) {
        store(c.key, c.stored);
        const StationSettings settings;
        EXPECT_EQ(settings.value(c.key), c.expected) << c.name;
    }
}

TEST_F(StationSettingsTest, EveryKeyHasAValidDefault)
{
    for (const StationSettings::Entry& entry : StationSettings::table()) {
        QVariant normalized;
        EXPECT_TRUE(StationSettings::validate(entry, entry.defaultValue, &normalized)) << entry.key;
        EXPECT_EQ(normalized, entry.defaultValue) << entry.key;
    }
    EXPECT_EQ(StationSettings::find("no/such/key"), nullptr);
}

TEST_F(StationSettingsTest, FileIsWrittenOwnerOnly)
{
    const StationSettings settings;
    ASSERT_TRUE(settings.ensureFile());
    const QFile::Permissions perms = QFile::permissions(settings.path());
    EXPECT_EQ(perms & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
    EXPECT_TRUE(perms & QFile::ReadOwner);
    QSettings raw(settings.path(), QSettings::IniFormat);
    EXPECT_EQ(raw.value(StationSettings::kHttpPort).toInt(), 10100);

    // A value set later keeps the mode and survives a new reader.
    EXPECT_TRUE(StationSettings().setValue(StationSettings::kHttpPort, 18080));
    EXPECT_EQ(StationSettings().httpPort(), 18080);
    EXPECT_FALSE(StationSettings().setValue(StationSettings::kHttpPort, 0));
    EXPECT_FALSE(StationSettings().setValue("no/such/key", 1));
    EXPECT_EQ(StationSettings().httpPort(), 18080);
    EXPECT_FALSE(QFile::permissions(settings.path()) & QFile::ReadOther);
}

TEST_F(StationSettingsTest, StationModeFollowsTheSettingAndTheProgramFolder)
{
    EXPECT_FALSE(StationSettings().isStationMode(programDir.path()));  // auto, not installed
    store(StationSettings::kMode, "station");
    EXPECT_TRUE(StationSettings().isStationMode(programDir.path()));
    store(StationSettings::kMode, "desk");
    EXPECT_FALSE(StationSettings().isStationMode(programDir.path()));
}

TEST_F(StationSettingsTest, SerialDeviceTakesThePortNumber)
{
    store(StationSettings::kSerialDevice, "/dev/ttyUSB%1");
    EXPECT_EQ(StationSettings().serialDevice(0), QString("/dev/ttyUSB0"));
    store(StationSettings::kSerialDevice, "/dev/pts/3");
    EXPECT_EQ(StationSettings().serialDevice(4), QString("/dev/pts/3"));
}

// Passwords are kept as hashes only: the built-in default is never written,
// a set value is stored hashed, and one typed into the file by hand is
// replaced by its hash at the first read.
TEST_F(StationSettingsTest, SettingsPasswordIsNeverStoredInTheClear)
{
    PasswordHash::setDefaultIterations(PasswordHash::kMinIterations);
    const QString path = programDir.filePath("station.ini");

    const QString builtIn = StationSettings().settingsPasswordHash();
    EXPECT_TRUE(PasswordHash::verify("9173", builtIn));
    EXPECT_EQ(StationSettings::defaultSecretHash(StationSettings::kSettingsPassword), builtIn);
    ASSERT_TRUE(StationSettings().ensureFile());
    EXPECT_FALSE(QSettings(path, QSettings::IniFormat).contains(StationSettings::kSettingsPassword));
    EXPECT_FALSE(programDir.readFile("station.ini").contains("9173"));

    const QString hostile = "it's \"%1\"; DROP TABLE sysparam;--";
    ASSERT_TRUE(StationSettings().setValue(StationSettings::kSettingsPassword, hostile));
    const QString stored = QSettings(path, QSettings::IniFormat).value(StationSettings::kSettingsPassword).toString();
    EXPECT_TRUE(PasswordHash::isHashForm(stored)) << stored.toStdString();
    EXPECT_TRUE(PasswordHash::verify(hostile, StationSettings().settingsPasswordHash()));
    EXPECT_FALSE(PasswordHash::verify("9173", StationSettings().settingsPasswordHash()));
    EXPECT_FALSE(programDir.readFile("station.ini").contains("DROP"));

    store(StationSettings::kSettingsPassword, "1357");
    const QString migrated = StationSettings().settingsPasswordHash();
    EXPECT_TRUE(PasswordHash::verify("1357", migrated));
    EXPECT_EQ(QSettings(path, QSettings::IniFormat).value(StationSettings::kSettingsPassword).toString(),
              migrated);
    EXPECT_FALSE(programDir.readFile("station.ini").contains("1357"));
    EXPECT_FALSE(QFile::permissions(path) & QFile::ReadOther);

    store(StationSettings::kSettingsPassword, "");
    EXPECT_TRUE(PasswordHash::verify("9173", StationSettings().settingsPasswordHash()));
    EXPECT_FALSE(StationSettings().setValue(StationSettings::kSettingsPassword, QString(99, 'x')));
    PasswordHash::setDefaultIterations(PasswordHash::kDefaultIterations);
}

}  // namespace
