/*
 * Tests StationSettings, which reads, checks and writes station.ini in the program folder:
 * defaults, per-key ranges, unknown-key warnings, the desk root and passwords held as hashes.
 * Wrappers for rename, linkat and chmod forward to the C library through dlsym(RTLD_NEXT). While
 * gWatchFiles is set, they append the target's path, mode and content to gSeen under gSeenMutex. A
 * FileWatch turns recording on, with umask 0, for its lifetime, and a test then reads the entries
 * for one path. Most tests write raw values with store() or a hand-made file, then read them back
 * through a new StationSettings.
 */
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMutex>
#include <QtCore/QSettings>

#include <atomic>
#include <functional>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "passwordhash.h"
#include "stationsettings.h"
#include "testsupport.h"

namespace {

// How "station.ini" looked each time a write made it appear or changed its
// mode. QSettings writes an unnamed temporary file and links it in (no file
// yet) or links it under a temporary name and renames that over the old one;
// Qt then sets the mode by path. Each of these is caught here, so a moment in
// which the written file was readable by others cannot slip by.
struct Seen
{
    // Name of the wrapper that saw the event.
    const char* how;
    QString path;
    // Permission bits at that moment; for chmod, the mode being set.
    unsigned mode;
    // The file's bytes at that moment, empty if it could not be read.
    QByteArray content;
};
// Off except while a FileWatch lives; atomic because the wrappers read it on whatever thread calls
// them.
std::atomic<bool> gWatchFiles{false};
// Guards gSeen, which the wrappers fill and FileWatch reads.
QMutex gSeenMutex;
QList<Seen> gSeen;

QByteArray contentOf(const char* path)
{
    QFile file(QFile::decodeName(path));
    // A file that cannot be opened gives empty content.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void note(const char* how, const char* path, unsigned mode, const char* contentPath)
{
    // Content is read before the lock is taken, so the lock covers only the append.
    const QByteArray content = contentOf(contentPath);
    QMutexLocker lock(&gSeenMutex);
    // The 07777 mask keeps permission, setuid, setgid and sticky bits, and drops st_mode's
    // file-type bits.
    gSeen.append(Seen{how, QFile::decodeName(path), mode & 07777, content});
}

unsigned modeOf(const char* path)
{
    struct stat st = {};
    // 0 when stat fails, for instance when the path no longer exists.
    return ::stat(path, &st) == 0 ? unsigned(st.st_mode & 07777) : 0;
}

template <typename Fn>
Fn nextSymbol(const char* name)
{
    // RTLD_NEXT finds the next definition after this program's own, the C library's, so each
    // wrapper can forward its call.
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

// This test program's rename(), linkat() and chmod(), Qt's calls included.
extern "C" int rename(const char* from, const char* to)
{
    // Resolved once, on the first call. Mode and content are taken from the source before the
    // rename, since that name is gone afterwards; the entry is filed under the target name.
    static const auto next = nextSymbol<int (*)(const char*, const char*)>("rename");
    if (gWatchFiles.load())
        note("rename", to, modeOf(from), from);
    return next(from, to);
}

extern "C" int linkat(int fromDir, const char* from, int toDir, const char* to, int flags)
{
    static const auto next = nextSymbol<int (*)(int, const char*, int, const char*, int)>("linkat");
    // The link is made first and noted only on success, so mode and content are read through the
    // new name.
    const int result = next(fromDir, from, toDir, to, flags);
    // Only a target relative to the current directory, or absolute, is recorded; one relative to
    // another directory descriptor could not be matched with a full path.
    if (result == 0 && gWatchFiles.load() && toDir == AT_FDCWD)
        note("linkat", to, modeOf(to), to);
    return result;
}

extern "C" int chmod(const char* path, mode_t mode)
{
    static const auto next = nextSymbol<int (*)(const char*, mode_t)>("chmod");
    // Records the mode asked for, before it is applied, together with the file's content at that
    // moment.
    if (gWatchFiles.load())
        note("chmod", path, mode, path);
    return next(path, mode);
}

namespace {

// Records the file events above and runs with umask 0 while it lives, so a
// file made with the default mode would be world-readable.
class FileWatch
{
public:
    // umask(0) returns the previous mask, which is kept for the destructor.
    FileWatch()
        : _umask(::umask(0))
    {
        QMutexLocker lock(&gSeenMutex);
        // Cleared before recording starts, so only this watch's events are seen.
        gSeen.clear();
        gWatchFiles = true;
    }
    ~FileWatch()
    {
        // Recording stops before the old mask comes back.
        gWatchFiles = false;
        ::umask(_umask);
    }
    QList<Seen> seen(const QString& path) const
    {
        QMutexLocker lock(&gSeenMutex);
        QList<Seen> found;
        // Paths are compared as exact strings, so the caller must pass the path as the wrappers
        // saw it.
        for (const Seen& s : qAsConst(gSeen))
            if (s.path == path)
                found << s;
        return found;
    }

private:
    mode_t _umask;
};

class StationSettingsTest : public qntest::ProgramDirTest
{
protected:
    void store(const QString& key, const QVariant& raw)
    {
        // QSettings writes the value out when it is destroyed at the end of this scope, so a
        // StationSettings built afterwards reads it.
        QSettings s(programDir.filePath("station.ini"), QSettings::IniFormat);
        s.setValue(key, raw);
    }
};

TEST_F(StationSettingsTest, DefaultsWhenTheFileIsMissing)
{
    // Built with no station.ini present, so every getter falls back to its built-in default.
    const StationSettings settings;
    EXPECT_EQ(settings.path(), programDir.filePath("station.ini"));
    EXPECT_EQ(settings.mode(), QString("auto"));
    EXPECT_EQ(settings.modbusPort(), 502);
    EXPECT_EQ(settings.httpPort(), 10100);
    EXPECT_TRUE(settings.modbusAddress().isEmpty());
    // Not the installed folder: desk mode, the API stays on this machine.
    EXPECT_EQ(settings.httpAddress(), QString("127.0.0.1"));
    EXPECT_TRUE(settings.httpToken().isEmpty());
    // The default device takes the port number: 2 gives "/dev/ttyS2".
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
    // Made at the floor count, and expected back unchanged from the file.
    const QString passwordHash = PasswordHash::make("2468", PasswordHash::kMinIterations);
    // Each row is stored into the same file and read by a fresh StationSettings. Values go in as
    // text, as an INI file holds them, and come back converted and checked. Ports run from 1 to
    // 65535. A refused value gives the key's default: 502 or 10100 for the ports, 10431 for the
    // agent, 10440 for updates, 300000 for the launcher delay. An address that is no numeric
    // address gives "", a relative device gives "/dev/ttyS%1" and an unknown mode gives "auto".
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
        {"api token", StationSettings::kHttpToken, "Zq7-x_91", "Zq7-x_91"},
        {"mode station", StationSettings::kMode, "station", "station"},
        {"mode desk", StationSettings::kMode, "desk", "desk"},
        {"unknown mode", StationSettings::kMode, "production", "auto"},
        {"serial path", StationSettings::kSerialDevice, "/dev/pts/7", "/dev/pts/7"},
        {"relative serial path", StationSettings::kSerialDevice, "ttyS1", "/dev/ttyS%1"},
        {"settings password hash", StationSettings::kSettingsPassword, passwordHash, passwordHash},
        {"thermal user", StationSettings::kThermalUser, "operator", "operator"},
        // A camera takes its login in the clear: kept as written, never hashed.
        {"thermal password", StationSettings::kThermalPassword, "Ab#12;x", "Ab#12;x"},
        {"agent port", StationSettings::kAgentPort, "20431", 20431},
        {"agent port too high", StationSettings::kAgentPort, "65536", 10431},
        {"video key path", StationSettings::kVideoKeyPath, "/var/run/quarnel", "/var/run/quarnel"},
        {"update host", StationSettings::kUpdateHost, "192.168.1.5", "192.168.1.5"},
        {"update port zero", StationSettings::kUpdatePort, "0", 10440},
        {"launcher delay", StationSettings::kLauncherCheckDelay, "5000", 5000},
        {"negative launcher delay", StationSettings::kLauncherCheckDelay, "-5", 300000},
    };
    for (const StoredCase& c : cases) {
        store(c.key, c.stored);
        const StationSettings settings;
        EXPECT_EQ(settings.value(c.key), c.expected) << c.name;
    }
}

TEST_F(StationSettingsTest, TextWithACommaReadsAsWrittenNotAsNothing)
{
    // QSettings reads an unquoted comma as a list; the text is what was written.
    ASSERT_TRUE(programDir.writeFile(QStringLiteral("station.ini"),
                                     "[http]\ntoken=abcdefghij,klmnopqrst\n"
                                     "[io]\nserialDevice=/dev/pts/7,x\n"
                                     "[update]\nhost=a,b\n"));
    // Each text containing a comma must come back whole, the update host included when read
    // through value().
    const StationSettings settings;
    EXPECT_EQ(settings.httpToken(), QStringLiteral("abcdefghij,klmnopqrst"));
    EXPECT_EQ(settings.serialDevice(1), QStringLiteral("/dev/pts/7,x"));
    EXPECT_EQ(settings.value(StationSettings::kUpdateHost), QVariant(QStringLiteral("a,b")));
}

// "[HTTP]" or "Token=" is another key, read as absent: the setting kept its
// default without a word, and an operator who set a token under a misspelt
// key thought the API closed.
TEST_F(StationSettingsTest, KeysTheTableLacksAreWarnedByNameWithTheKeyMeant)
{
    // "[General]" is QSettings' top-level group, so its entries read as bare "token" and "port".
    // "[HTTP]", "Token" and "prot" differ from known keys only by case or spelling. "station/mode"
    // is a known key and raises nothing.
    ASSERT_TRUE(programDir.writeFile(QStringLiteral("station.ini"),
                                     "[HTTP]\ntoken=Zq7x91Kp3mW8vT2a\n"
                                     "[http]\nport=10101\nToken=Zq7x91Kp3mW8vT2b\n"
                                     "[modbus]\nprot=503\n"
                                     "[General]\ntoken=Zq7x91Kp3mW8vT2c\nport=1\n"
                                     "[station]\nmode=desk\n"));
    const struct
    {
        const char* key;
        const char* meant;  // empty: none to name
    } cases[] = {
        {"HTTP/token", "http/token"},
        {"http/Token", "http/token"},
        {"modbus/prot", ""},
        {"token", "http/token"},
        {"port", ""},  // any of four
    };
    const StationSettings settings;
    // unknownKeys must list exactly these five keys; both lists are sorted because order is not
    // part of the check.
    QStringList unknown = settings.unknownKeys();
    unknown.sort();
    QStringList expected;
    for (const auto& c : cases)
        expected << QLatin1String(c.key);
    expected.sort();
    EXPECT_EQ(unknown, expected);

    qntest::LogCapture log;
    settings.warnUnknownKeys();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // A key that differs from a known one only by case is pointed at it, and a bare "token" at
        // "http/token". "port" fits several groups and "prot" fits none, so neither gets a name.
        EXPECT_EQ(StationSettings::likelyMeant(QLatin1String(c.key)), QLatin1String(c.meant));
        const QStringList lines =
            log.find(QtWarningMsg, QStringLiteral("station.ini: %1 is no station setting").arg(QLatin1String(c.key)));
        ASSERT_EQ(lines.size(), 1) << log.dump();
        // The warning asks "was ... meant?" exactly when a key is named.
        EXPECT_EQ(lines.first().contains(QStringLiteral("was %1 meant?").arg(QLatin1String(c.meant))), *c.meant != 0)
            << lines.first().toStdString();
    }
    // One warning per unknown key and no more.
    EXPECT_EQ(log.count(QtWarningMsg, QStringLiteral("is no station setting")), 5) << log.dump();
    // The keys of the table are read; the misspelt token is not.
    EXPECT_EQ(settings.httpPort(), 10101);
    // The port comes from "[http]". The token stays empty because only the misspelt keys hold one.
    EXPECT_TRUE(settings.httpToken().isEmpty());
}

// "@Invalid()" read as the text "": the API was left open. A value that is
// no text is no token, and no text setting.
TEST_F(StationSettingsTest, AStoredValueThatIsNoTextOpensNothing)
{
    // "@Invalid()" and "@Variant(...)" are QSettings' encodings of values that are no plain text.
    ASSERT_TRUE(programDir.writeFile(QStringLiteral("station.ini"),
                                     "[http]\ntoken=@Invalid()\naddress=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)\n"
                                     "[update]\nhost=@Invalid()\n"));
    qntest::LogCapture log;
    const StationSettings settings;
    // The token becomes kNoTextToken rather than empty, and a warning says the stored value is no
    // text.
    EXPECT_EQ(settings.httpToken(), QLatin1String(StationSettings::kNoTextToken));
    EXPECT_TRUE(log.has(QtWarningMsg, QStringLiteral("is no text"))) << log.dump();
    // Other text settings keep their defaults.
    EXPECT_EQ(settings.value(StationSettings::kHttpAddress), QVariant(QString()));
    EXPECT_EQ(settings.value(StationSettings::kUpdateHost), QVariant(QString()));
}

TEST_F(StationSettingsTest, HttpAddressDefaultsByMode)
{
    struct Case
    {
        const char* name;
        const char* mode;
        QVariant stored;  // invalid: not in the file
        QString expected;
    };
    const Case cases[] = {
        {"desk, nothing stored", "desk", QVariant(), "127.0.0.1"},
        {"desk, stored empty", "desk", "", "127.0.0.1"},
        {"desk, all addresses asked for", "desk", "0.0.0.0", "0.0.0.0"},
        {"desk, a host name", "desk", "station.local", "127.0.0.1"},
        {"station, nothing stored", "station", QVariant(), ""},
        {"station, stored empty", "station", "", ""},
        {"station, one address", "station", "192.168.3.7", "192.168.3.7"},
        {"auto outside the installed folder", "auto", QVariant(), "127.0.0.1"},
    };
    for (const Case& c : cases) {
        // Removed each round so no address from an earlier case remains.
        QFile::remove(programDir.filePath("station.ini"));
        store(StationSettings::kMode, QString::fromLatin1(c.mode));
        if (c.stored.isValid())
            store(StationSettings::kHttpAddress, c.stored);
        EXPECT_EQ(StationSettings().httpAddress(), c.expected) << c.name;
    }
}

TEST_F(StationSettingsTest, EveryKeyHasAValidDefault)
{
    for (const StationSettings::Entry& entry : StationSettings::table()) {
        QVariant normalized;
        // Each default must pass its own check and come back unchanged, so falling back to a
        // default never needs a second correction.
        EXPECT_TRUE(StationSettings::validate(entry, entry.defaultValue, &normalized)) << entry.key;
        EXPECT_EQ(normalized, entry.defaultValue) << entry.key;
    }
    // A key outside the table has no entry.
    EXPECT_EQ(StationSettings::find("no/such/key"), nullptr);
}

TEST_F(StationSettingsTest, FileIsWrittenOwnerOnly)
{
    const StationSettings settings;
    // ensureFile writes the defaults into the file, as the raw read of 10100 below shows.
    ASSERT_TRUE(settings.ensureFile());
    const QFile::Permissions perms = QFile::permissions(settings.path());
    // No group or other bit may be set.
    EXPECT_EQ(perms & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
    EXPECT_TRUE(perms & QFile::ReadOwner);
    QSettings raw(settings.path(), QSettings::IniFormat);
    EXPECT_EQ(raw.value(StationSettings::kHttpPort).toInt(), 10100);

    // A value set later keeps the mode and survives a new reader.
    EXPECT_TRUE(StationSettings().setValue(StationSettings::kHttpPort, 18080));
    EXPECT_EQ(StationSettings().httpPort(), 18080);
    // setValue applies the range check: port 0 and an unknown key are refused and leave the stored
    // 18080 in place.
    EXPECT_FALSE(StationSettings().setValue(StationSettings::kHttpPort, 0));
    EXPECT_FALSE(StationSettings().setValue("no/such/key", 1));
    EXPECT_EQ(StationSettings().httpPort(), 18080);
    EXPECT_FALSE(QFile::permissions(settings.path()) & QFile::ReadOther);
}

// "station.ini" was written with the umask's mode and narrowed afterwards, so
// for a moment it was world-readable while holding the thermal login.
TEST_F(StationSettingsTest, StationIniIsNeverReadableByOthersEvenForAMoment)
{
    const QString path = programDir.filePath("station.ini");
    struct Write
    {
        const char* name;
        std::function<bool()> run;
        const char* written;  // a text the write puts into the file
    };
    // "written" is text each write must leave in the file. On first start it is the built-in
    // thermal password, then the thermal password given. For the settings password it is the
    // hash's scheme prefix, since only the hash is stored.
    const Write writes[] = {
        {"first start", [] { return StationSettings().ensureFile(); }, "wxyz9876"},
        {"set the thermal login",
         [] { return StationSettings().setValue(StationSettings::kThermalPassword, "Secret-4711"); },
         "Secret-4711"},
        {"set a password",
         [] { return StationSettings().setValue(StationSettings::kSettingsPassword, "2468"); },
         "pbkdf2-sha256"},
    };
    for (const Write& w : writes) {
        for (const bool existing : {false, true}) {
            QFile::remove(path);
            if (existing) {
                // An older file, readable by everyone.
                ASSERT_TRUE(programDir.writeFile("station.ini", "[http]\nport=10100\n"));
                ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner |
                                                            QFile::ReadGroup | QFile::ReadOther));
            }
            const std::string name = std::string(w.name) + (existing ? ", older 0644 file" : ", no file");
            // Started after the older file is set up, so only the write under test is recorded,
            // and that write runs with umask 0.
            FileWatch watch;
            ASSERT_TRUE(w.run()) << name;
            bool written = false;
            // Every moment the file appeared or changed mode must show 0600. At least one of them
            // must hold the written text, which shows the write itself was caught.
            for (const Seen& seen : watch.seen(path)) {
                written = written || seen.content.contains(w.written);
                // std::oct prints the mode in octal, for instance 644 for the older file.
                EXPECT_EQ(seen.mode, 0600u) << name << ": " << seen.how << " left it " << std::oct
                                            << seen.mode << " holding " << seen.content.size() << " bytes";
            }
            EXPECT_TRUE(written) << name << ": the write was not seen";
            // The file left behind must be 0600 too.
            EXPECT_EQ(modeOf(QFile::encodeName(path).constData()), 0600u) << name;
        }
    }
}

TEST_F(StationSettingsTest, StationModeFollowsTheSettingAndTheProgramFolder)
{
    // The default "auto" in a folder that is not the installed one gives false.
    EXPECT_FALSE(StationSettings().isStationMode(programDir.path()));  // auto, not installed
    store(StationSettings::kMode, "station");
    EXPECT_TRUE(StationSettings().isStationMode(programDir.path()));
    store(StationSettings::kMode, "desk");
    EXPECT_FALSE(StationSettings().isStationMode(programDir.path()));
}

// A desk root of "/" let a desk run use the host's own device and system
// files; it is refused and the program folder's "deskroot" is used.
TEST_F(StationSettingsTest, DeskRootNeverStandsForTheHostRoot)
{
    // The program folder's "deskroot", used whenever a stored root is missing or refused.
    const QString fallback = programDir.filePath("deskroot");
    ASSERT_TRUE(QDir().mkpath(programDir.filePath("mine")));
    ASSERT_TRUE(QFile::link("/", programDir.filePath("link-to-host-root")));
    struct RootCase
    {
        const char* name;
        QString stored;
        QString expected;
    };
    // A stored root that names "/" in any spelling is refused: "//", "/." and "/tmp/.." by their
    // text, "/quarnel-no-such-folder/.." although its folder does not exist, and a link to "/"
    // with or without a slash. A folder of its own, one not made yet and the relative "mine" come
    // back as stored.
    const RootCase cases[] = {
        {"not set", QString(), fallback},
        {"a folder of its own", programDir.filePath("mine"), programDir.filePath("mine")},
        {"not made yet", programDir.filePath("later"), programDir.filePath("later")},
        {"relative to the program folder", "mine", "mine"},
        {"root", "/", fallback},
        {"double slash", "//", fallback},
        {"dot", "/.", fallback},
        {"up from tmp", "/tmp/..", fallback},
        {"up from a missing folder", "/quarnel-no-such-folder/..", fallback},
        {"link to root", programDir.filePath("link-to-host-root"), fallback},
        {"link to root with slash", programDir.filePath("link-to-host-root") + "/", fallback},
        {"relative way up", QString("../").repeated(programDir.path().count('/') + 1), fallback},
    };
    // The last row climbs one level more than the program folder's path has slashes: "/tmp/abc"
    // has two slashes, so it gets three "../", and climbing cannot rise above the root.
    for (const RootCase& c : cases) {
        store(StationSettings::kDeskRoot, c.stored);
        qntest::LogCapture log;
        EXPECT_EQ(StationSettings().deskRoot(programDir.path()).toStdString(), c.expected.toStdString())
            << c.name;
        // A log line naming the key must appear exactly when a non-empty stored root was refused.
        const bool refused = c.expected == fallback && !c.stored.isEmpty();
        EXPECT_EQ(log.contains(StationSettings::kDeskRoot), refused) << c.name << log.dump();
    }
    // setValue applies the same refusal when writing.
    EXPECT_FALSE(StationSettings().setValue(StationSettings::kDeskRoot, "/"));
    EXPECT_TRUE(StationSettings().setValue(StationSettings::kDeskRoot, programDir.filePath("mine")));
}

TEST_F(StationSettingsTest, SerialDeviceTakesThePortNumber)
{
    // "%1" takes the port number; a path without it is used as is for every port.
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
    // Lowered so the hashes below cost the least work; this fixture has no TearDown for it, so it
    // is put back at the end.
    PasswordHash::setDefaultIterations(PasswordHash::kMinIterations);
    const QString path = programDir.filePath("station.ini");

    // With no file, the built-in hash is used, and it verifies "9173".
    const QString builtIn = StationSettings().settingsPasswordHash();
    EXPECT_TRUE(PasswordHash::verify("9173", builtIn));
    EXPECT_EQ(StationSettings::defaultSecretHash(StationSettings::kSettingsPassword), builtIn);
    ASSERT_TRUE(StationSettings().ensureFile());
    // ensureFile leaves the password key out of the file entirely.
    EXPECT_FALSE(QSettings(path, QSettings::IniFormat).contains(StationSettings::kSettingsPassword));
    EXPECT_FALSE(programDir.readFile("station.ini").contains("9173"));

    const QString hostile = "it's \"%1\"; DROP TABLE sysparam;--";
    // Quotes, "%1" and SQL text are taken as a password like any other.
    ASSERT_TRUE(StationSettings().setValue(StationSettings::kSettingsPassword, hostile));
    const QString stored = QSettings(path, QSettings::IniFormat).value(StationSettings::kSettingsPassword).toString();
    EXPECT_TRUE(PasswordHash::isHashForm(stored)) << stored.toStdString();
    EXPECT_TRUE(PasswordHash::verify(hostile, StationSettings().settingsPasswordHash()));
    EXPECT_FALSE(PasswordHash::verify("9173", StationSettings().settingsPasswordHash()));
    EXPECT_FALSE(programDir.readFile("station.ini").contains("DROP"));

    // A clear password typed into the file by hand.
    store(StationSettings::kSettingsPassword, "1357");
    // The first read writes the hash back over the clear text and keeps the file owner-only.
    const QString migrated = StationSettings().settingsPasswordHash();
    EXPECT_TRUE(PasswordHash::verify("1357", migrated));
    EXPECT_EQ(QSettings(path, QSettings::IniFormat).value(StationSettings::kSettingsPassword).toString(),
              migrated);
    EXPECT_FALSE(programDir.readFile("station.ini").contains("1357"));
    EXPECT_FALSE(QFile::permissions(path) & QFile::ReadOther);

    // An empty stored password falls back to the built-in hash.
    store(StationSettings::kSettingsPassword, "");
    EXPECT_TRUE(PasswordHash::verify("9173", StationSettings().settingsPasswordHash()));
    // setValue refuses a 99-character password.
    EXPECT_FALSE(StationSettings().setValue(StationSettings::kSettingsPassword, QString(99, 'x')));
    PasswordHash::setDefaultIterations(PasswordHash::kDefaultIterations);
}

}  // namespace
