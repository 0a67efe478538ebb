// The update download: the listing walk against a server in memory and
// against a python3 update server on loopback, paging, the download with its
// length and checksum checks, the backup made by a real tar, and the dialog
// and its boxes in seven languages.
#include <memory>

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>

#include <gtest/gtest.h>

#include "colorbutton.h"
#include "dialogdriver.h"
#include "guiprobe.h"
#include "kittest.h"
#include "kittextfit.h"
#include "loopbackapi.h"
#include "networkapi_server.h"
#include "networkdialogopener.h"
#include "platformpaths.h"
#include "qvx_netmn.h"
#include "rawhttpclient.h"
#include "stationclock.h"
#include "stationsettings.h"
#include "systemactions.h"
#include "testsupport.h"
#include "textfit.h"
#include "versiondownloaddialog.h"

namespace {

using qntest::RecordedCommand;
using versionlisting::ListingBody;

// Looks the text up in the dialog's translation context, so expectations match what the dialog
// shows in the current language; with no translation loaded, Qt returns the source text unchanged.
QString translated(const char* text)
{
    return QCoreApplication::translate("VersionDownloadDialog", text);
}

// Runs tar for real inside the test's folder; everything else stays unscripted.
CommandResult runForReal(const RecordedCommand& command)
{
    CommandResult result;
    // The handler only carries out tar; any other program gets a default-built result and is not
    // run.
    if (command.program != QLatin1String("tar"))
        return result;
    QProcess process;
    // Merging the channels puts tar's error messages into the same output as its normal output.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(command.workingDir);
    process.start(command.program, command.arguments);
    result.started = process.waitForStarted(5000);
    result.finished = result.started && process.waitForFinished(60000);
    // The exit code is -1 whenever tar did not start or did not finish within 60 s, so a hang can
    // never pass as exit code 0.
    result.exitCode = result.finished ? process.exitCode() : -1;
    result.output = process.readAll();
    return result;
}

QStringList tarListing(const QString& archive)
{
    QProcess tar;
    // --force-local makes tar read an archive name containing a colon as a local file rather than
    // as host:path; backup names carry a time with colons.
    tar.start(QStringLiteral("tar"), {QStringLiteral("--force-local"), QStringLiteral("-tzf"), archive});
    if (!tar.waitForFinished(30000) || tar.exitCode() != 0)
        return {QStringLiteral("<tar failed>")};
    return QString::fromLocal8Bit(tar.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// ---- What the listings say ----

struct TokenCase
{
    const char* name;
    QStringList tokens;
    QStringList packages;
    QStringList folders;
    // Defaults to empty, so rows without checksum files need only four values.
    QStringList checksums = {};
};

TEST(UpdateListing, TokensGivePackagesOrFolders)
{
    // Stands for the date and size column that follows each name in a listing; the rows show a
    // name counts as a folder only when the next token is this padding alone.
    const QString pad = QStringLiteral("      01-Jan-2024 10:00       1234");
    // Each row lists the tokens a listing splits into, and the packages, folders and checksum
    // files expected from them; the rows "last token not read" and "one token only" show that a
    // name is taken only when another token follows it.
    const TokenCase cases[] = {
        {"tar.gz listed once", {"V17_a.tar.gz" + pad, ""}, {"V17_a.tar.gz"}, {}},
        {"ending words inside the version", {"V17_tar_gz_fix.rar" + pad, ""}, {"V17_tar_gz_fix.rar"}, {}},
        {"lower-case v17", {"v17_b.tar.xz" + pad, ""}, {"v17_b.tar.xz"}, {}},
        {"zip", {"V17_e.zip" + pad, ""}, {"V17_e.zip"}, {}},
        {"endings the boot does not install", {"V17_c.gz" + pad, "V17_d.tar" + pad, ""}, {}, {}},
        {"other versions left out", {"V16_a.tar.gz" + pad, "readme.tar.gz" + pad, ""}, {}, {}},
        {"last token not read", {"x", "V17_a.tar.gz"}, {}, {}},
        {"one token only", {"V17_a.tar.gz" + pad}, {}, {}},
        {"same name twice", {"V17_a.zip" + pad, "V17_a.zip" + pad, ""}, {"V17_a.zip"}, {}},
        {"backslash in a package", {"V17_a\\b.tar.gz" + pad, "V17_ok.rar" + pad, ""}, {"V17_ok.rar"}, {}},
        {"dots up in a package", {"V17_..evil.tar.gz" + pad, ""}, {}, {}},
        {"folders", {"", "ProductA", pad, "V17", pad, ""}, {}, {"ProductA", "V17"}},
        {"hostile folders", {"..", pad, "a\\b", pad, "ok", pad, ""}, {}, {"ok"}},
        {"packages win over folders", {"ProductA", pad, "V17_a.rar" + pad, ""}, {"V17_a.rar"}, {}},
        {"no padding, no folder", {"ProductA", "V17", ""}, {}, {}},
        {"checksum beside its package",
         {"V17_a.tar.gz" + pad, "V17_a.tar.gz.sha256" + pad, ""}, {"V17_a.tar.gz"}, {}, {"V17_a.tar.gz"}},
        {"checksum alone is no package", {"V17_b.rar.sha256" + pad, ""}, {}, {}, {"V17_b.rar"}},
        {"longer ending is no checksum", {"V17_c.rar.sha256x" + pad, ""}, {"V17_c.rar"}, {}},
    };
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        // scanTokens reads the tokens in one pass, and the rows show packages winning over folders
        // when both appear in one listing.
        const ListingBody body = versionlisting::scanTokens(c.tokens);
        EXPECT_EQ(body.packages, c.packages);
        EXPECT_EQ(body.folders, c.folders);
        EXPECT_EQ(body.checksums, c.checksums);
    }
}

TEST(UpdateListing, ChecksumFileGivesTheDigestOfItsPackage)
{
    // A 64-digit hex SHA-256 digest used only as the expected value of the package named below.
    const QByteArray hex = QByteArrayLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
    // Sixty-four 'a' characters are valid hex, so this line is a well-formed digest that belongs
    // to another file.
    const QByteArray other = QByteArray(64, 'a');
    const struct
    {
        const char* name;
        QByteArray file;
        bool found;
    } cases[] = {
        {"digest alone", hex + "\n", true},
        {"as sha256sum writes it", hex + "  V17_a.tar.gz\n", true},
        {"binary mode mark", hex + " *V17_a.tar.gz", true},
        {"with a path", hex + "  dist/V17_a.tar.gz\r\n", true},
        {"upper-case hex", hex.toUpper() + "  V17_a.tar.gz", true},
        {"another file's line first", other + "  V17_b.rar\n" + hex + "  V17_a.tar.gz\n", true},
        {"names another file only", hex + "  V17_b.tar.gz", false},
        {"names a longer name", hex + "  V17_a.tar.gz.old", false},
        {"escaped name is another file", "\\" + hex + "  V17_a\\nb.tar.gz", false},
        {"digest cut short", hex.left(63) + "  V17_a.tar.gz", false},
        {"not hex", QByteArray(64, 'g') + "  V17_a.tar.gz", false},
        {"malformed line", "SHA256 (V17_a.tar.gz) = " + hex, false},
        {"empty file", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A found digest comes back as its 32 raw bytes, hence fromHex; every failing row expects
        // an empty array.
        EXPECT_EQ(versionlisting::checksumFor(c.file, QStringLiteral("V17_a.tar.gz")),
                  c.found ? QByteArray::fromHex(hex) : QByteArray());
    }
}

// A server in memory: listings by URL, each a list of entries in the
// autoindex form; what the walk asked for, in order.
class MemoryServer
{
public:
    // Every listing is keyed by this root plus a relative path, and asked records only the
    // relative part, so expectations stay short.
    static constexpr const char* kRoot = "http://h:10440/monitor/";

    void list(const QString& path, const QStringList& entries)
    {
        // Each listing opens with the parent link, as an autoindex page does; the walk must not
        // follow it.
        QByteArray text = "<html><body><pre><a href=\"../\">../</a>\r\n";
        for (const QString& e : entries)
            text += "<a href=\"x\">" + e.toUtf8() + "</a>      01-Jan-2024 10:00   -\r\n";
        text += "</pre></body></html>";
        _listings.insert(QLatin1String(kRoot) + path, text);
    }

    versionlisting::Fetcher fetcher()
    {
        // URLs with no listing give a default FetchResult, which is not Answered, so the walk sees
        // that listing as one that did not answer.
        return [this](const QString& url, int waitMs) {
            asked << url.mid(int(qstrlen(kRoot)));
            // The wait each fetch was given, checked later against limits.listingWaitMs.
            waits << waitMs;
            versionlisting::FetchResult result;
            if (_listings.contains(url)) {
                result.outcome = versionlisting::FetchResult::Answered;
                result.body = _listings.value(url);
            }
            return result;
        };
    }

    QStringList asked;
    QList<int> waits;

private:
    QMap<QString, QByteArray> _listings;
};

TEST(UpdateListing, WalkFollowsProductsAndV17FoldersWithinItsCaps)
{
    versionlisting::WalkLimits limits;
    // At most three folders are followed from any one listing, which the wide root below runs
    // into.
    limits.maxFoldersPerListing = 3;
    // Nine fetches at most, enough for the first server's five listings.
    limits.maxListings = 9;

    // Products become columns, their V17 folders are read, packages get
    // their checksum file where one is listed.
    MemoryServer server;
    server.list("", {"A/", "B/", "V16/"});
    server.list("A/", {"V16/", "V17/"});
    server.list("A/V17/", {"V17_a.tar.gz", "V17_a.tar.gz.sha256", "V17_b.rar"});
    server.list("B/", {"V17/"});
    server.list("B/V17/", {"V17_c.rar"});
    versionlisting::WalkResult walked = versionlisting::walk(MemoryServer::kRoot, server.fetcher(), limits);
    EXPECT_TRUE(walked.rootAnswered);
    EXPECT_FALSE(walked.cutShort);
    // V16/ is never read, and each product's V17 folder is read right after the product, so the
    // walk goes product by product.
    EXPECT_EQ(server.asked, (QStringList{"", "A/", "A/V17/", "B/", "B/V17/"}));
    EXPECT_EQ(walked.columnNames, (QStringList{"A", "B"}));
    ASSERT_EQ(walked.packageGroups.size(), 2);
    const QString a = QLatin1String(MemoryServer::kRoot) + QStringLiteral("A/V17/");
    EXPECT_EQ(walked.packageGroups.at(0).packageNames, (QStringList{"V17_a.tar.gz", "V17_b.rar"}));
    EXPECT_EQ(walked.packageGroups.at(0).packageUrls, (QStringList{a + "V17_a.tar.gz", a + "V17_b.rar"}));
    // A package without a checksum file keeps its place with an empty URL, so the three lists stay
    // index-aligned.
    EXPECT_EQ(walked.packageGroups.at(0).checksumUrls, (QStringList{a + "V17_a.tar.gz.sha256", QString()}));
    EXPECT_EQ(walked.packageGroups.at(1).packageNames, QStringList{"V17_c.rar"});
    // Five fetches, each given the same listing wait.
    EXPECT_TRUE(server.waits.size() == 5 && server.waits.count(limits.listingWaitMs) == 5);

    // A root naming more products than the cap: the first ones only.
    MemoryServer wide;
    wide.list("", {"P1/", "P2/", "P3/", "P4/", "P5/"});
    walked = versionlisting::walk(MemoryServer::kRoot, wide.fetcher(), limits);
    // Five products listed, but maxFoldersPerListing is 3, so only P1 to P3 become columns and are
    // read.
    EXPECT_EQ(walked.columnNames, (QStringList{"P1", "P2", "P3"}));
    EXPECT_EQ(wide.asked, (QStringList{"", "P1/", "P2/", "P3/"}));

    // Folders naming V17 inside V17 without end: the depth ends it; a
    // product naming the root's products again reads none twice.
    MemoryServer deep;
    deep.list("", {"A/"});
    deep.list("A/", {"A/", "V17/"});
    // Builds V17 folders nested until the path reaches 60 characters, each naming another V17
    // folder inside it.
    for (QString path = "A/V17/"; path.size() < 60; path += "V17/")
        deep.list(path, {"V17/"});
    walked = versionlisting::walk(MemoryServer::kRoot, deep.fetcher(), limits);
    // Reading stops three V17 levels below the product, and A/ inside A/ is not read again, so
    // every path is asked for once.
    EXPECT_EQ(deep.asked, (QStringList{"", "A/", "A/V17/", "A/V17/V17/", "A/V17/V17/V17/"}));
    // Hitting the depth limit does not count as cutting the walk short.
    EXPECT_FALSE(walked.cutShort);

    // Many products each with a V17 folder: the listing cap ends the walk
    // and no column opens after it.
    limits.maxListings = 7;
    MemoryServer many;
    many.list("", {"P1/", "P2/", "P3/"});
    for (const char* p : {"P1/", "P2/", "P3/"}) {
        many.list(QLatin1String(p), {"V17/"});
        many.list(QLatin1String(p) + "V17/", {"V17/"});
        many.list(QLatin1String(p) + "V17/V17/", {"V17_x.rar"});
    }
    walked = versionlisting::walk(MemoryServer::kRoot, many.fetcher(), limits);
    EXPECT_TRUE(walked.cutShort);
    EXPECT_EQ(walked.listingsRead, limits.maxListings);
    EXPECT_EQ(many.asked.size(), limits.maxListings);
    EXPECT_EQ(walked.columnNames, (QStringList{"P1", "P2"}));
    ASSERT_EQ(walked.packageGroups.size(), 2);
    EXPECT_EQ(walked.packageGroups.at(1).packageNames, QStringList{"V17_x.rar"});

    // A root that does not answer gives nothing.
    MemoryServer down;
    // The empty server answers nothing, not even the root.
    walked = versionlisting::walk(MemoryServer::kRoot, down.fetcher(), limits);
    EXPECT_FALSE(walked.rootAnswered);
    EXPECT_TRUE(walked.columnNames.isEmpty());
}

TEST(UpdateListing, ReadsTheAutoindexForm)
{
    // A listing as the server writes it, cut at a zero byte.
    QByteArray reply =
        "<html>\r\n<head><title>Index of /monitor/A/V17/</title></head>\r\n<body>\r\n"
        "<h1>Index of /monitor/A/V17/</h1><hr><pre><a href=\"../\">../</a>\r\n"
        "<a href=\"V17_x.tar.gz\">V17_x.tar.gz</a>              01-Jan-2024 10:00   100\r\n"
        "<a href=\"sub/\">sub/</a>                            01-Jan-2024 10:00     -\r\n"
        "</pre><hr></body>\r\n</html>\r\n";
    // Everything after the zero byte must be ignored; the trailing text would break the XML if it
    // were read.
    reply.append('\0');
    reply.append("<garbage");
    // listingText cuts the reply at the zero byte and takes the <hr> elements out, as the next
    // check shows, so the rest parses as XML.
    const QString text = versionlisting::listingText(reply);
    EXPECT_FALSE(text.contains(QStringLiteral("<hr>")));
    QList<ListingBody> bodies;
    QString error;
    ASSERT_TRUE(versionlisting::parseListing(text, &bodies, &error)) << error.toStdString();
    ASSERT_EQ(bodies.size(), 1);
    EXPECT_EQ(bodies.at(0).packages, QStringList{"V17_x.tar.gz"});

    // With its "<hr>" left in, or cut short, it is no XML.
    bodies.clear();
    // The raw text up to the zero byte still holds the unclosed <hr> elements, so parsing fails
    // with a line-numbered error.
    EXPECT_FALSE(versionlisting::parseListing(QString::fromUtf8(reply.left(reply.indexOf('\0'))), &bodies, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Error: Parse error at line ")));
    // The first 60 characters break off inside the page, and a failed parse leaves the body list
    // empty.
    EXPECT_FALSE(versionlisting::parseListing(text.left(60), &bodies, &error));
    EXPECT_TRUE(bodies.isEmpty());
}

TEST(UpdateListing, EndingAndMagicComeFromTheRealEnd)
{
    const struct
    {
        const char* name;
        const char* ending;
    } endings[] = {
        {"V17_a.tar.gz", ".tar.gz"}, {"V17_a.tar.xz", ".tar.xz"}, {"V17_tar.gz.rar", ".rar"},
        {"V17_a.zip", ".zip"},       {"V17_tar_fix.gz", ""},      {"V17_gz.tar", ""},
        {"V17_a.xz", ""},            {"V17_a.tar.gz.part", ""},   {".tar.gz", ""},
        {".zip", ""},                {"", ""},
    };
    for (const auto& e : endings)
        EXPECT_EQ(versionlisting::packageEnding(QString::fromLatin1(e.name)), QLatin1String(e.ending)) << e.name;

    // A 512-byte tar header block with its "ustar" magic field filled in, used to show a plain
    // .tar is refused even with a valid head.
    QByteArray tarHead(512, '\0');
    tarHead.replace(257, 5, "ustar");
    const struct
    {
        const char* ending;
        QByteArray head;
        bool ok;
    } magic[] = {
        {".tar.gz", QByteArray("\x1f\x8b\x08\x00", 4), true},
        {".tar.gz", "<html>404</html>", false},
        {".tar.xz", QByteArray("\xfd" "7zXZ\x00\x00", 7), true},
        {".tar.xz", QByteArray("\xfd" "7zXZ", 5), false},
        {".tar.xz", QByteArray("\x1f\x8b", 2), false},
        {".rar", QByteArray("Rar!\x1a\x07\x01\x00", 8), true},
        {".rar", QByteArray("\x1f\x8b", 2), false},
        {".zip", "PK\x03\x04", true},
        {".zip", "PK\x05\x06", false},
        // Endings the boot does not install have no archive to be.
        {".gz", QByteArray("\x1f\x8b", 2), false},
        {".tar", tarHead, false},
        {"", "", false},
    };
    for (const auto& m : magic)
        EXPECT_EQ(versionlisting::hasArchiveMagic(QLatin1String(m.ending), m.head), m.ok) << m.ending;

    // Listed endings the boot does not install are never armed.
    const struct
    {
        const char* ending;
        bool installed;
    } boot[] = {{".tar.gz", true}, {".rar", true}, {".tar.xz", true}, {".zip", true},
                {".gz", false},    {".tar", false}, {"", false}};
    for (const auto& b : boot)
        EXPECT_EQ(versionlisting::bootInstalls(QLatin1String(b.ending)), b.installed) << b.ending;
}

// ---- Against the update server ----

class UpdateServerTest : public qntest::KitScreenTest
{
protected:
    void SetUp() override
    {
        KitScreenTest::SetUp();
        // Clears proxy variables so no proxy from the environment sits between the dialog and the
        // loopback server.
        for (const char* proxy : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
            qunsetenv(proxy);
        // The program folder one level down, so its backups stay in the test's folder.
        programFolder = programDir.filePath(QStringLiteral("bin-DIZ"));
        ASSERT_TRUE(QDir().mkpath(programFolder));
        PlatformPaths::setProgramDir(programFolder);
        QDir::setCurrent(programFolder);
        // The languages read "./Translator" of the working folder.
        QFile::link(qntest::buildDir() + QStringLiteral("/Translator"), programFolder + QStringLiteral("/Translator"));
        serverRoot = programDir.filePath(QStringLiteral("server"));
        ASSERT_TRUE(QDir().mkpath(serverRoot + QStringLiteral("/monitor")));
        // A fresh port for each test, stored in the station settings so the dialog reaches this
        // server.
        port = qntest::freeTcpPort();
        StationSettings settings;
        settings.setValue(QLatin1String(StationSettings::kUpdateHost), QStringLiteral("127.0.0.1"));
        settings.setValue(QLatin1String(StationSettings::kUpdatePort), port);
        qntest::commands().setHandler(runForReal);
        // A fixed clock makes the backup's file name known in advance, as newBackup in the
        // download test shows.
        StationClock::setOverride(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
    }

    void TearDown() override
    {
        // The server process is killed before the base class tears down, so it never outlives the
        // test.
        stopServer();
        KitScreenTest::TearDown();
    }

    void startServer(const QStringList& extra = {})
    {
        // Server errors go to the test's own stderr, while stdout is kept for the ready line read
        // below.
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.start(QStringLiteral("/usr/bin/python3"),
                     QStringList{qntest::sourceDir() + QStringLiteral("/tests/Quarnel/remote/update_server.py"),
                                 QString::number(port), serverRoot}
                         + extra);
        // Waiting for the ready line means no listing is requested before the server listens on
        // the port.
        ASSERT_TRUE(server.waitForReadyRead(10000));
        ASSERT_TRUE(server.readLine().startsWith("ready"));
    }

    void stopServer()
    {
        // Does nothing when the server is not running, so a test may stop it and TearDown may stop
        // it again.
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished(3000);
        }
    }

    QString url(const QString& path) const
    {
        // The URL the dialog is expected to build for a path below /monitor/ on this server.
        return QStringLiteral("http://127.0.0.1:%1/monitor/%2").arg(port).arg(path);
    }

    QStringList requests() const
    {
        // The request paths as logged to requests.txt in the test folder, one per line, with empty
        // lines dropped.
        return QString::fromUtf8(programDir.readFile(QStringLiteral("requests.txt")))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    void put(const QString& relative, const QByteArray& content) const
    {
        const QString path = serverRoot + QStringLiteral("/monitor/") + relative;
        // Parent folders are made first, so a product and its V17 folder exist as soon as one file
        // is placed in them.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // A real gzip-packed tar of a small folder.
    QByteArray tarGz(const QString& marker) const
    {
        // Each marker gets its own folder holding an install.sh that echoes the marker, so
        // packages of different markers differ in their bytes.
        const QString folder = programDir.filePath(QStringLiteral("pack-") + marker);
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/install.sh"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("echo " + marker.toUtf8() + "\n");
        file.close();
        // The archive is written beside the folder, not inside it, so packing "." with -C never
        // includes the archive itself.
        const QString archive = folder + QStringLiteral(".tar.gz");
        QProcess tar;
        tar.start(QStringLiteral("tar"), {QStringLiteral("-czf"), archive, QStringLiteral("-C"), folder,
                                          QStringLiteral(".")});
        EXPECT_TRUE(tar.waitForFinished(30000));
        QFile packed(archive);
        EXPECT_TRUE(packed.open(QIODevice::ReadOnly));
        return packed.readAll();
    }

    // A small archive of `kind` ("tar.xz" or "zip") made by python3's own
    // modules, holding one file.
    QByteArray pythonArchive(const QString& kind, const QString& marker) const
    {
        // The name carries both marker and kind, so archives of different calls never overwrite
        // each other.
        const QString archive = programDir.filePath(QStringLiteral("pack-%1.%2").arg(marker, kind));
        const QString script = kind == QLatin1String("zip")
                                   ? QStringLiteral("import sys, zipfile\n"
                                                    "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                                    "    z.writestr('install.sh', 'echo ' + sys.argv[2])\n")
                                   : QStringLiteral("import io, sys, tarfile\n"
                                                    "with tarfile.open(sys.argv[1], 'w:xz') as t:\n"
                                                    "    data = ('echo ' + sys.argv[2]).encode()\n"
                                                    "    info = tarfile.TarInfo('install.sh')\n"
                                                    "    info.size = len(data)\n"
                                                    "    t.addfile(info, io.BytesIO(data))\n");
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, archive, marker});
        EXPECT_TRUE(python.waitForFinished(30000));
        EXPECT_EQ(python.exitCode(), 0);
        QFile packed(archive);
        EXPECT_TRUE(packed.open(QIODevice::ReadOnly));
        return packed.readAll();
    }

    // Two products with V17 folders; the first has eight packages (two
    // pages), both have names that must not come through.
    void layTwoProducts()
    {
        // Eight packages make two pages for ProductA at seven buttons a page.
        for (int i = 1; i <= 8; ++i)
            put(QStringLiteral("ProductA/V17/V17_A%1.tar.gz").arg(i), tarGz(QStringLiteral("a%1").arg(i)));
        // No V17_ prefix, so this one must not get a button.
        put(QStringLiteral("ProductA/V17/readme.tar.gz"), "x");
        // Lines of .extra appear in the listing as extra names, as the Ghost column in
        // NetworkOkFollowsTheRootListingOnly shows; here they are a name climbing out with dots
        // and one with a backslash.
        put(QStringLiteral("ProductA/V17/.extra"), "V17_..evil.tar.gz\nV17_a\\b.rar\n");
        // Under V16, which the walk never reads.
        put(QStringLiteral("ProductA/V16/V17_old.tar.gz"), "x");
        // A lower-case v17 prefix, and an 11-byte body that starts with a RAR head.
        put(QStringLiteral("ProductB/V17/v17_B1.rar"), QByteArray("Rar!\x1a\x07\x00rest", 11));
        // Its download is expected to fail as a short body in
        // DownloadReplacesPackageAndBackupOnlyWhenWhole.
        put(QStringLiteral("ProductB/V17/V17_B2_short.tar.gz"), tarGz(QStringLiteral("short")));
        // Six hundred bytes with no archive head at the start, so the magic check refuses it.
        put(QStringLiteral("ProductB/V17/V17_B3_notgz.tar.gz"), QByteArray(600, 'n'));
        // WalksProductsIntoColumnsWithPagedButtons expects columns only for ProductA and ProductB,
        // so this folder gets none.
        put(QStringLiteral("VersionX/V17/V17_X.tar.gz"), "x");
        // A root entry that climbs upward with a backslash; the walk must not follow it.
        put(QStringLiteral(".extra"), "..\\up/\n");
    }

    // Presses the package's button, answers the question with yes and the
    // result box with its button; the texts of the three boxes, or none
    // when there is no such button.
    static QStringList download(VersionDownloadDialog& dialog, const QString& package)
    {
        QAbstractButton* button = qntest::buttonWithText(&dialog, package);
        // An empty list tells the caller the package had no button at all.
        if (!button)
            return {};
        qntest::prompts().expectQuestion(true);
        // The result box is to be answered with its button;
        // AnsweringNoOrLeavingTheResultBoxSetsTheButtons shows that 0 means the box closed some
        // other way.
        qntest::prompts().expectMessage(1);
        button->click();
        const QStringList texts = qntest::prompts().shownTexts();
        // Fails the test if an expected question or box was never shown, and clears the
        // expectations for the next click.
        qntest::prompts().verifyAndReset();
        return texts;
    }

    QStringList programFiles() const
    {
        // Hidden files are included, so a leftover dot-named .part download would show up here.
        return QDir(programFolder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    QStringList backups() const
    {
        // Matches finished backups and hidden ones still being written, both beside the program
        // folder.
        return QDir(programDir.path()).entryList({QStringLiteral("bin-DIZ*"), QStringLiteral(".bin-DIZ*")}, QDir::Files | QDir::Hidden,
                                                 QDir::Name);
    }

    QString programFolder;
    QString serverRoot;
    quint16 port = 0;
    QProcess server;
};

TEST_F(UpdateServerTest, WalksProductsIntoColumnsWithPagedButtons)
{
    layTwoProducts();
    startServer();
    VersionDownloadDialog dialog(nullptr);
    EXPECT_TRUE(dialog.networkOk);
    EXPECT_EQ(dialog.columnNames(), (QStringList{"ProductA", "ProductB"}));
    ASSERT_EQ(dialog.packageGroups().size(), 2);

    QStringList names;
    QStringList urls;
    for (int i = 1; i <= 8; ++i) {
        names << QStringLiteral("V17_A%1.tar.gz").arg(i);
        urls << url(QStringLiteral("ProductA/V17/V17_A%1.tar.gz").arg(i));
    }
    EXPECT_EQ(dialog.packageGroups().at(0).packageNames, names);
    EXPECT_EQ(dialog.packageGroups().at(0).packageUrls, urls);
    // Listed in this order, with the names starting with upper-case V before the lower-case v17
    // name.
    EXPECT_EQ(dialog.packageGroups().at(1).packageNames,
              (QStringList{"V17_B2_short.tar.gz", "V17_B3_notgz.tar.gz", "v17_B1.rar"}));

    // Only the product folders and their V17 folders were read.
    QStringList read = requests();
    // Sorted first, so only the set of paths read is checked, not their order.
    read.sort();
    EXPECT_EQ(read, (QStringList{"/monitor/", "/monitor/ProductA/", "/monitor/ProductA/V17/",
                                 "/monitor/ProductB/", "/monitor/ProductB/V17/"}));

    // Seven buttons a page, one column a third of the width.
    const QList<QAbstractButton*> first = dialog.packageButtons(0);
    // All eight buttons exist; the eighth is only hidden while page 0 shows.
    ASSERT_EQ(first.size(), 8);
    EXPECT_EQ(dialog.pageCount(0), 2);
    EXPECT_EQ(dialog.pageCount(1), 1);
    const auto visible = [](const QList<QAbstractButton*>& buttons) {
        QStringList shown;
        for (QAbstractButton* b : buttons) {
            if (b->isVisibleTo(b->parentWidget()))
                shown << b->text();
        }
        return shown;
    };
    EXPECT_EQ(visible(first), names.mid(0, 7));
    // Worked: the seventh button (index 6) is centred in the first column, 1280 / 6 = 213, less
    // half its 200 width, giving x 113; it sits six rows of 80 below 180, at y 660.
    EXPECT_EQ(first.at(6)->geometry(), QRect(1280 / 6 - 100, 180 + 80 * 6, 200, 50));
    // The second column's centre is a third of the width further right, 213 + 426 - 100 = 539, and
    // its first button is on the top row.
    EXPECT_EQ(dialog.packageButtons(1).at(0)->geometry(), QRect(1280 / 6 + 1280 / 3 - 100, 180, 200, 50));

    const struct
    {
        bool next;
        int page;
    } steps[] = {{true, 1}, {true, 1}, {false, 0}, {false, 0}};
    for (const auto& step : steps) {
        if (step.next)
            dialog.slotToNextPage(0);
        else
            dialog.slotToLastPage(0);
        EXPECT_EQ(dialog.currentPage(0), step.page);
        EXPECT_EQ(visible(first), step.page == 0 ? names.mid(0, 7) : names.mid(7));
        // The eighth button always holds the top slot of its page, whether or not its page is
        // showing.
        EXPECT_EQ(first.at(7)->geometry().topLeft(), QPoint(1280 / 6 - 100, 180));
    }
    // Paging column 0 leaves column 1 on its first page.
    EXPECT_EQ(dialog.currentPage(1), 0);
}

TEST_F(UpdateServerTest, ProductWithoutPackagesKeepsLaterGroupsUnderTheirTitle)
{
    put(QStringLiteral("Alpha/V16/V17_old.tar.gz"), "x");
    put(QStringLiteral("Beta/V17/V17_beta.tar.gz"), tarGz(QStringLiteral("beta")));
    // "%" and "#" belong to the name, not to the URL around it.
    put(QStringLiteral("Beta/V17/V17_50%#.tar.gz"), tarGz(QStringLiteral("odd")));
    startServer();
    VersionDownloadDialog dialog(nullptr);
    EXPECT_EQ(dialog.columnNames(), (QStringList{"Alpha", "Beta"}));
    ASSERT_EQ(dialog.packageGroups().size(), 2);
    // Alpha has no V17 folder yet keeps its column with an empty group, so Beta's packages stay at
    // index 1.
    EXPECT_TRUE(dialog.packageGroups().at(0).packageNames.isEmpty());
    EXPECT_EQ(dialog.packageGroups().at(1).packageNames, (QStringList{"V17_50%#.tar.gz", "V17_beta.tar.gz"}));
    // Worked: % becomes %25 and # becomes %23, while the name shown stays as listed.
    EXPECT_EQ(dialog.packageGroups().at(1).packageUrls.at(0), url(QStringLiteral("Beta/V17/V17_50%25%23.tar.gz")));
    ASSERT_EQ(dialog.packageButtons(1).size(), 2);
    EXPECT_EQ(dialog.packageButtons(1).at(0)->x(), 1280 / 6 + 1280 / 3 - 100);
    qntest::prompts().expectQuestion(true);
    qntest::prompts().expectMessage(1);
    // Downloads the odd-named package, so the escaped URL is the one actually fetched.
    dialog.packageButtons(1).at(0)->click();
    // The armed file begins with the same two head bytes as the .tar.gz row of the magic table, so
    // a real archive was saved, not an error page.
    EXPECT_EQ(programDir.readFile(QStringLiteral("bin-DIZ/newupdate.tar.gz")).left(2), QByteArray("\x1f\x8b"));
    // Paging an empty column stays on its only page.
    dialog.slotToNextPage(0);
    EXPECT_EQ(dialog.currentPage(0), 0);
}

TEST_F(UpdateServerTest, NetworkOkFollowsTheRootListingOnly)
{
    // A product folder that is not there does not spoil a good root listing.
    put(QStringLiteral(".extra"), "Ghost/\n");
    put(QStringLiteral("Beta/V17/V17_beta.tar.gz"), "x");
    startServer();
    {
        VersionDownloadDialog dialog(nullptr);
        EXPECT_TRUE(dialog.networkOk);
        // Ghost still becomes a column, and its failed listing does not turn networkOk off.
        EXPECT_EQ(dialog.columnNames(), (QStringList{"Beta", "Ghost"}));
    }
    stopServer();

    struct Case
    {
        const char* name;
        std::function<void()> arrange;
    };
    // Each case leaves the root listing unanswered in its own way: no server, a root answer 2 s
    // late, no /monitor folder, or no update host set.
    const Case cases[] = {
        {"server down", [] {}},
        {"slow root listing", [this] { startServer({QStringLiteral("--slow-listing"), QStringLiteral("2")}); }},
        {"root listing missing",
         [this] {
             QDir(serverRoot + QStringLiteral("/monitor")).removeRecursively();
             startServer();
         }},
        {"no host set",
         [] { StationSettings().setValue(QLatin1String(StationSettings::kUpdateHost), QString()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs after the previous case's stopServer, so each case starts from a stopped server.
        c.arrange();
        VersionDownloadDialog dialog(nullptr);
        EXPECT_FALSE(dialog.networkOk);
        EXPECT_TRUE(dialog.columnNames().isEmpty());
        stopServer();
    }
}

TEST_F(UpdateServerTest, SlowFoldersEndTheWalkAtItsDeadlineWhileTheScreenStaysLive)
{
    // Fifty products, every listing below the root answering after 0.9 s.
    QStringList products;
    for (int i = 0; i < 50; ++i) {
        // Zero-padded names sort in creation order, so the columns read can be compared with the
        // first entries of products.
        products << QStringLiteral("P%1").arg(i, 2, 10, QLatin1Char('0'));
        put(products.last() + QStringLiteral("/V17/V17_%1.tar.gz").arg(i), "x");
    }
    // Every listing below the root answers 0.9 s late, so the walk's deadline runs out well before
    // fifty products are read.
    startServer({QStringLiteral("--slow-folders"), QStringLiteral("0.9")});

    // A probe on the GUI thread: how long it ever went without its tick.
    qntest::GuiProbe probe(20);
    QElapsedTimer clock;
    clock.start();
    VersionDownloadDialog dialog(nullptr);
    const qint64 took = clock.elapsed();
    probe.stop();

    const versionlisting::WalkLimits limits;
    EXPECT_TRUE(dialog.networkOk);
    EXPECT_GE(took, limits.deadlineMs);
    // The walk may exceed its deadline by at most one listing wait, plus a second scaled for the
    // machine.
    EXPECT_LT(took, limits.deadlineMs + limits.listingWaitMs + qntest::scaled(1000));
    EXPECT_LT(probe.longestGap(), qntest::scaled(500));
    // Worked: a walk of 5000 ms must give more than 5000 / 20 / 4 = 62 ticks, a quarter of what a
    // 20 ms timer could reach.
    EXPECT_GT(probe.ticks(), took / 20 / 4);
    // What was read until then stands: the first products, in order.
    const int read = dialog.columnNames().size();
    EXPECT_GE(read, 2);
    EXPECT_LT(read, 10);
    // The products read before the deadline are kept, and they are the first ones in order.
    EXPECT_EQ(dialog.columnNames(), products.mid(0, read));
    EXPECT_EQ(dialog.packageGroups().at(0).packageNames, QStringList{"V17_0.tar.gz"});
    // Nothing was asked of the products not read: the root, and per product
    // its folder and its V17 folder.
    EXPECT_LE(requests().size(), 1 + 2 * read);
}

TEST_F(UpdateServerTest, HubReportsAnUnreachableListingAndRunsAReachableOne)
{
    put(QStringLiteral("Beta/V17/V17_beta.tar.gz"), "x");
    QVX_NETMN* hub = QVX_NETMN::getInstance();
    hub->setDialogs(std::make_unique<NetworkDialogOpener>(hub));
    // The server is not started yet, so the hub reports the failed listing instead of opening the
    // dialog.
    EXPECT_EQ(hub->openVersionDialog(nullptr), NetworkHubApi::kVersionListingFailed);

    startServer();
    // Runs when the dialog appears, checks its one column, then closes it with the exit button.
    qntest::whenShown<VersionDownloadDialog>([](VersionDownloadDialog* dialog) {
        EXPECT_EQ(dialog->columnNames(), QStringList{"Beta"});
        dialog->exitButton()->click();
    });
    // After the exit button, the hub returns Accepted.
    EXPECT_EQ(hub->openVersionDialog(nullptr), QDialog::Accepted);
    NetworkHubApi::install(nullptr);
}

struct DownloadCase
{
    const char* name;
    const char* package;
    bool serverDown;
    // Besides -1, a value at or above 0 is the exit code tar reports without running.
    int tarExit;  // -1: tar runs for real
    bool ok;
};

TEST_F(UpdateServerTest, DownloadReplacesPackageAndBackupOnlyWhenWhole)
{
    const DownloadCase cases[] = {
        {"good package", "V17_A3.tar.gz", false, -1, true},
        {"rar package", "v17_B1.rar", false, -1, true},
        {"short body", "V17_B2_short.tar.gz", false, -1, false},
        {"not a gzip archive", "V17_B3_notgz.tar.gz", false, -1, false},
        {"server down", "V17_A1.tar.gz", true, -1, false},
        {"backup fails", "V17_A2.tar.gz", false, 2, false},
        {"chunked package", "V17_C1_chunked.tar.gz", false, -1, true},
        {"package without a length", "V17_C2_nolength.tar.gz", false, -1, true},
        {"chunked package cut short", "V17_C3_chunked_short.tar.gz", false, -1, false},
        {"package matching its checksum", "V17_C4_summed.tar.gz", false, -1, true},
        {"package not matching its checksum", "V17_C5_badsum.tar.gz", false, -1, false},
        {"cut short without a length, caught by its checksum", "V17_C6_nolength_short.tar.gz", false, -1, false},
        {"checksum of another file", "V17_C7_othersum.tar.gz", false, -1, false},
        {"checksum listed but not there", "V17_C8_nosum.tar.gz", false, -1, false},
        {"checksum file larger than any listing", "V17_C9_bigsum.tar.gz", false, -1, false},
    };
    layTwoProducts();
    // Packages of several kilobytes, so that a cut one misses whole chunks.
    const QByteArray package = tarGz(QStringLiteral("c")) + QByteArray(8000, '\0');
    const QByteArray digest = QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex();
    // The same bytes go under nine names, and the rows expect different outcomes for them, so each
    // name must differ in how it is served or in its checksum file.
    for (const char* name : {"V17_C1_chunked", "V17_C2_nolength", "V17_C3_chunked_short", "V17_C4_summed",
                             "V17_C5_badsum", "V17_C6_nolength_short", "V17_C7_othersum", "V17_C8_nosum",
                             "V17_C9_bigsum"})
        put(QStringLiteral("ProductA/V17/%1.tar.gz").arg(QLatin1String(name)), package);
    put(QStringLiteral("ProductA/V17/V17_C4_summed.tar.gz.sha256"), digest + "  V17_C4_summed.tar.gz\n");
    // A well-formed checksum file whose digest is that of other content.
    put(QStringLiteral("ProductA/V17/V17_C5_badsum.tar.gz.sha256"),
        QCryptographicHash::hash("another package", QCryptographicHash::Sha256).toHex() + "  V17_C5_badsum.tar.gz\n");
    // The bare digest with no name; for the cut C6 body it is the only check that can catch the
    // loss.
    put(QStringLiteral("ProductA/V17/V17_C6_nolength_short.tar.gz.sha256"), digest + "\n");
    // The right digest but the line names C4, so no digest is found for C7 and the download fails.
    put(QStringLiteral("ProductA/V17/V17_C7_othersum.tar.gz.sha256"), digest + "  V17_C4_summed.tar.gz\n");
    put(QStringLiteral("ProductA/V17/V17_C9_bigsum.tar.gz.sha256"),
        digest + "  V17_C9_bigsum.tar.gz\n" + QByteArray(int(versionlisting::kMaxListingBytes), '\n'));
    // Lists a checksum file for C8 that does not exist on the server, so the download cannot check
    // the package and fails.
    put(QStringLiteral("ProductA/V17/.extra"), "V17_..evil.tar.gz\nV17_a\\b.rar\nV17_C8_nosum.tar.gz.sha256\n");
    const QString oldBackup = QStringLiteral("bin-DIZ-2020-01-01-00:00:00.tar.gz");
    const QString newBackup = QStringLiteral("bin-DIZ-2026-03-04-05:06:07.tar.gz");
    for (const DownloadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The state of an earlier update: its package and its backup.
        for (const QString& f : programFiles())
            QFile::remove(programFolder + QLatin1Char('/') + f);
        for (const QString& f : backups())
            QFile::remove(programDir.filePath(f));
        programDir.writeFile(QStringLiteral("bin-DIZ/newupdate.tar.gz"), "old package");
        programDir.writeFile(QStringLiteral("bin-DIZ/PARAM.db"), "parameters");
        programDir.writeFile(oldBackup, "old backup");
        // The settings are written again for every row, since the program folder's files were
        // removed above.
        StationSettings settings;
        settings.setValue(QLatin1String(StationSettings::kUpdateHost), QStringLiteral("127.0.0.1"));
        settings.setValue(QLatin1String(StationSettings::kUpdatePort), port);
        qntest::commands().reset();
        // A non-negative tarExit makes tar report that exit code without running, so the backup
        // fails while the download itself succeeds.
        if (c.tarExit >= 0) {
            CommandResult failed;
            failed.started = failed.finished = true;
            failed.exitCode = c.tarExit;
            qntest::commands().setResult(QStringLiteral("tar"), failed);
        } else {
            qntest::commands().setHandler(runForReal);
        }

        startServer();
        VersionDownloadDialog dialog(nullptr);
        // Stopped after the listing was read, so the buttons exist but the download cannot reach
        // the server.
        if (c.serverDown)
            stopServer();
        QAbstractButton* button = qntest::buttonWithText(&dialog, QString::fromLatin1(c.package));
        ASSERT_NE(button, nullptr);
        qntest::prompts().expectQuestion(true);
        qntest::prompts().expectMessage(1);
        button->click();
        const QStringList shown = qntest::prompts().shownTexts();
        qntest::prompts().verifyAndReset();
        // Three texts for every row: the question, the progress box, then the success or failure
        // text.
        EXPECT_EQ(shown, (QStringList{translated("是否开始下载该版本?"), translated("下载中..."),
                                      c.ok ? translated("下载成功\n重启后自动更新") : translated("下载失败")}));
        // After the result box is answered with its button, both the exit button and the package
        // button are usable again.
        EXPECT_TRUE(dialog.exitButton()->isEnabled());
        EXPECT_TRUE(button->isEnabled());

        if (c.ok) {
            const QString ending = versionlisting::packageEnding(QString::fromLatin1(c.package));
            // On success the program folder holds the parameters, the settings file and exactly
            // one package named for the boot, with no .part file left over.
            EXPECT_EQ(programFiles(), (QStringList{QStringLiteral("PARAM.db"), QStringLiteral("newupdate") + ending,
                                                   QStringLiteral("station.ini")}));
            // The .rar rows come from ProductB, every other package from ProductA.
            QFile served(serverRoot + QStringLiteral("/monitor/")
                         + (ending == QLatin1String(".rar") ? QStringLiteral("ProductB/V17/")
                                                            : QStringLiteral("ProductA/V17/"))
                         + QLatin1String(c.package));
            ASSERT_TRUE(served.open(QIODevice::ReadOnly));
            EXPECT_EQ(programDir.readFile(QStringLiteral("bin-DIZ/newupdate") + ending), served.readAll());
            // The older backup is gone, replaced by one named with the clock fixed in SetUp.
            EXPECT_EQ(backups(), QStringList{newBackup});
            // The backup holds the program folder as it was, without the download.
            const QStringList packed = tarListing(programDir.filePath(newBackup));
            EXPECT_TRUE(packed.contains(QStringLiteral("bin-DIZ/PARAM.db"))) << packed.join(' ').toStdString();
            EXPECT_TRUE(packed.contains(QStringLiteral("bin-DIZ/newupdate.tar.gz")));
            // No half-written download ends up in the backup.
            EXPECT_TRUE(packed.filter(QStringLiteral(".part")).isEmpty()) << packed.join(' ').toStdString();
            // Checked without leaving the loop, so every row reports.
            const QList<RecordedCommand> calls = qntest::commands().calls();
            EXPECT_EQ(calls.size(), 1);
            if (calls.size() == 1) {
                EXPECT_EQ(calls.at(0).program, QStringLiteral("tar"));
                // tar runs once, in the folder above the program folder, packing bin-DIZ by name.
                EXPECT_EQ(calls.at(0).arguments.mid(calls.at(0).arguments.size() - 3),
                          (QStringList{"-C", QDir(programDir.path()).absolutePath(), "bin-DIZ"}));
            }
        } else {
            // On any failure the older package, its content and the older backup stay as they
            // were.
            EXPECT_EQ(programFiles(), (QStringList{QStringLiteral("PARAM.db"), QStringLiteral("newupdate.tar.gz"),
                                                   QStringLiteral("station.ini")}));
            EXPECT_EQ(programDir.readFile(QStringLiteral("bin-DIZ/newupdate.tar.gz")), QByteArray("old package"));
            EXPECT_EQ(backups(), QStringList{oldBackup});
            EXPECT_EQ(programDir.readFile(oldBackup), QByteArray("old backup"));
        }
        stopServer();
    }
}

TEST_F(UpdateServerTest, EveryEndingTheBootInstallsShowsAButtonAndArms)
{
    // One package of each ending the boot installs, and two it skips.
    QByteArray tarHead(512, '\0');
    // A 512-byte tar header block with its "ustar" field, for a plain .tar package.
    tarHead.replace(257, 5, "ustar");
    const QList<QPair<QString, QByteArray>> packages = {
        {QStringLiteral("V17_P1.tar.gz"), tarGz(QStringLiteral("p1"))},
        {QStringLiteral("V17_P2.tar.xz"), pythonArchive(QStringLiteral("tar.xz"), QStringLiteral("p2"))},
        {QStringLiteral("V17_P3.rar"), QByteArray("Rar!\x1a\x07\x00rest", 11)},
        {QStringLiteral("V17_P4.zip"), pythonArchive(QStringLiteral("zip"), QStringLiteral("p4"))},
    };
    for (const auto& package : packages)
        put(QStringLiteral("Line/V17/") + package.first, package.second);
    // A .gz package with a gzip head and 600 more bytes; its ending is not one the boot installs,
    // so it gets no button.
    put(QStringLiteral("Line/V17/V17_P5.gz"), QByteArray("\x1f\x8b\x08\x00", 4) + QByteArray(600, 'g'));
    put(QStringLiteral("Line/V17/V17_P6.tar"), tarHead);
    startServer();
    VersionDownloadDialog dialog(nullptr);
    QStringList shown;
    for (QAbstractButton* button : dialog.packageButtons(0))
        shown << button->text();
    // Only the four installable endings appear, in listing order.
    EXPECT_EQ(shown, (QStringList{"V17_P1.tar.gz", "V17_P2.tar.xz", "V17_P3.rar", "V17_P4.zip"}));

    for (const auto& package : packages) {
        SCOPED_TRACE(package.first.toStdString());
        // All downloads run in one dialog, so each one finds the previous package armed.
        const QStringList texts = download(dialog, package.first);
        ASSERT_EQ(texts.size(), 3);
        EXPECT_EQ(texts.at(2), translated("下载成功\n重启后自动更新"));
        // Armed under the name the boot looks for, the only package there.
        const QString armed = QStringLiteral("newupdate") + versionlisting::packageEnding(package.first);
        // Worked: after the .zip download only newupdate.zip is left, so arming a package takes
        // away any earlier one of another ending.
        EXPECT_EQ(programFiles().filter(QStringLiteral("newupdate")), QStringList{armed});
        EXPECT_EQ(programDir.readFile(QStringLiteral("bin-DIZ/") + armed), package.second);
    }
}

// An older package that cannot be taken away would wait beside the new one
// for the next start: the download is no success then, and none is armed.
TEST_F(UpdateServerTest, AnOlderPackageThatCannotGoFailsTheDownload)
{
    put(QStringLiteral("Line/V17/V17_new.tar.gz"), tarGz(QStringLiteral("new")));
    programDir.writeFile(QStringLiteral("bin-DIZ/newupdate.tar.gz"), "old package");
    programDir.writeFile(QStringLiteral("bin-DIZ/newupdate.zip"), "an older package of another kind");
    // A folder named newupdate.rar with a file in it, which cannot be taken away as an older
    // package can.
    programDir.writeFile(QStringLiteral("bin-DIZ/newupdate.rar/keep"), "a folder in the way");
    startServer();
    VersionDownloadDialog dialog(nullptr);
    const QStringList texts = download(dialog, QStringLiteral("V17_new.tar.gz"));
    ASSERT_EQ(texts.size(), 3);
    EXPECT_EQ(texts.at(2), translated("下载失败"));
    // Neither the new package nor the older .tar.gz and .zip remain as files; newupdate.rar is a
    // folder, not a file, so it is not listed here.
    EXPECT_EQ(programFiles().filter(QStringLiteral("newupdate")), QStringList());
    EXPECT_TRUE(QFileInfo(programFolder + QStringLiteral("/newupdate.rar/keep")).isFile());
}

TEST_F(UpdateServerTest, TheScreenStaysLiveWhileTheDownloadAndBackupRun)
{
    // A megabyte of zeros after the archive makes the download take noticeable time.
    put(QStringLiteral("Line/V17/V17_live.tar.gz"), tarGz(QStringLiteral("live")) + QByteArray(1 << 20, '\0'));
    // Some pictures to back up.
    for (int i = 0; i < 8; ++i)
        programDir.writeFile(QStringLiteral("bin-DIZ/alarmimage/camera1/detect1/OK/%1.jpg").arg(i),
                             QByteArray(256 * 1024, char('a' + i)));
    // tar as slow as on a full program folder, then for real.
    qntest::commands().setHandler([](const RecordedCommand& command) {
        // Every tar call sleeps 1.5 s before running for real, as tar would on a large program
        // folder.
        if (command.program == QLatin1String("tar"))
            QThread::msleep(1500);
        return runForReal(command);
    });
    startServer();
    VersionDownloadDialog dialog(nullptr);
    QAbstractButton* button = qntest::buttonWithText(&dialog, QStringLiteral("V17_live.tar.gz"));
    ASSERT_NE(button, nullptr);

    qntest::prompts().expectQuestion(true);
    qntest::prompts().expectMessage(1);
    qntest::GuiProbe probe;
    QElapsedTimer took;
    took.start();
    button->click();
    const qint64 spent = took.elapsed();
    probe.stop();
    const QStringList texts = qntest::prompts().shownTexts();
    qntest::prompts().verifyAndReset();
    ASSERT_EQ(texts.size(), 3);
    EXPECT_EQ(texts.at(2), translated("下载成功\n重启后自动更新"));
    // At least 1.5 s inside the click shows the backup ran before click() returned.
    EXPECT_GE(spent, 1500) << "the backup ran within the click";
    // A gap under 100 ms, scaled, shows the event loop kept running during the download and the
    // 1.5 s backup.
    EXPECT_LT(probe.longestGap(), qntest::scaled(100));
    EXPECT_EQ(programFiles().filter(QStringLiteral("newupdate")), QStringList{"newupdate.tar.gz"});
}

// The API switches the group while the download's backup runs off the
// screen's thread; its reboot is on its way (faked here, the station runs
// on). The download then puts no package in place: the station boots the
// switched group, not an update on top of it.
TEST_F(UpdateServerTest, ADownloadArmsNothingWhileAnotherChangesRebootIsPending)
{
    put(QStringLiteral("Line/V17/V17_late.tar.gz"), tarGz(QStringLiteral("late")));
    // Settings of the Line_B group, which the API request below switches to.
    ASSERT_TRUE(programDir.writeFile(QStringLiteral("bin-DIZ/paraGroup/Line_B/PARAM.db"), "settings of Line_B"));
    ASSERT_TRUE(programDir.writeFile(QStringLiteral("bin-DIZ/PARAM.db"), "settings in use"));
    // The backup takes a while, as on a full program folder.
    qntest::commands().setHandler([](const RecordedCommand& command) {
        if (command.program == QLatin1String("tar"))
            QThread::msleep(1500);
        return runForReal(command);
    });
    qntest::FakeNetworkHub hub;
    const quint16 apiPort = qntest::freeTcpPort();
    // An API server on another loopback port, reporting to the hub above.
    NetWorkApi_Server api(qntest::loopbackHttpConfig(apiPort), &hub);
    ASSERT_TRUE(api.init());
    startServer();
    VersionDownloadDialog dialog(nullptr);
    QAbstractButton* button = qntest::buttonWithText(&dialog, QStringLiteral("V17_late.tar.gz"));
    ASSERT_NE(button, nullptr);

    int switched = 0;
    // Fires 300 ms into the click, while the 1.5 s backup runs, because the click's boxes keep the
    // event loop running.
    QTimer::singleShot(300, [&] {
        switched = qntest::RawHttpClient::exchangeServed(
                       apiPort, qntest::RawHttpClient::post("/v18/http/change_project", "application/json",
                                                            R"({"change_project":"Line_B"})"))
                       .status;
    });
    qntest::prompts().expectQuestion(true);
    qntest::prompts().expectMessage(1);
    button->click();
    const QStringList texts = qntest::prompts().shownTexts();
    qntest::prompts().verifyAndReset();
    EXPECT_EQ(switched, 200);
    ASSERT_EQ(texts.size(), 3);
    // The download reports failure, since a reboot for the group change is pending.
    EXPECT_EQ(texts.at(2), translated("下载失败"));
    EXPECT_EQ(programFiles().filter(QStringLiteral("newupdate")), QStringList());
    // The group switch itself went through: the parameter file now holds Line_B's settings.
    EXPECT_EQ(programDir.readFile(QStringLiteral("bin-DIZ/PARAM.db")), QByteArray("settings of Line_B"));
    // The switch asked for one reboot, and the download asked for none of its own.
    EXPECT_EQ(qntest::actions().actions().count(QStringLiteral("reboot")), 1);
}

TEST_F(UpdateServerTest, HalfWrittenDownloadsAndBackupsLeftByAPowerCutGoAtStart)
{
    // A hidden .part file in the program folder, left by a download that never finished.
    programDir.writeFile(QStringLiteral("bin-DIZ/.newupdate-a1B2c3.part"), "half a package");
    programDir.writeFile(QStringLiteral(".bin-DIZ-2026-03-04-05:06:07.tar.gz.part"), "half a backup");
    // What an update keeps, and what is not the update's, stay.
    programDir.writeFile(QStringLiteral("bin-DIZ/newupdate.tar.gz"), "package");
    programDir.writeFile(QStringLiteral("bin-DIZ-2026-03-04-05:06:07.tar.gz"), "backup");
    // A .part file whose name does not start with .newupdate-, so it is not a download's and
    // stays.
    programDir.writeFile(QStringLiteral("bin-DIZ/notes.part"), "not ours");
    // Named after another folder, not bin-DIZ, so it is not a backup of this program and stays.
    programDir.writeFile(QStringLiteral(".other-2026-03-04-05:06:07.tar.gz.part"), "another folder's");

    // Exactly the two leftovers are removed, and the count says so.
    EXPECT_EQ(VersionDownloadDialog::removeStaleParts(), 2);
    EXPECT_FALSE(QFile::exists(programDir.filePath(QStringLiteral("bin-DIZ/.newupdate-a1B2c3.part"))));
    EXPECT_FALSE(QFile::exists(programDir.filePath(QStringLiteral(".bin-DIZ-2026-03-04-05:06:07.tar.gz.part"))));
    for (const char* kept : {"bin-DIZ/newupdate.tar.gz", "bin-DIZ-2026-03-04-05:06:07.tar.gz", "bin-DIZ/notes.part",
                             ".other-2026-03-04-05:06:07.tar.gz.part"})
        EXPECT_TRUE(QFile::exists(programDir.filePath(QLatin1String(kept)))) << kept;
    // A second run finds nothing more to remove.
    EXPECT_EQ(VersionDownloadDialog::removeStaleParts(), 0);
}

TEST_F(UpdateServerTest, AnsweringNoOrLeavingTheResultBoxSetsTheButtons)
{
    put(QStringLiteral("Beta/V17/V17_beta.tar.gz"), "x");
    startServer();
    VersionDownloadDialog dialog(nullptr);
    QAbstractButton* button = qntest::buttonWithText(&dialog, QStringLiteral("V17_beta.tar.gz"));
    ASSERT_NE(button, nullptr);

    // Answering no runs no download and leaves both buttons usable.
    qntest::prompts().expectQuestion(false);
    button->click();
    EXPECT_TRUE(button->isEnabled());
    EXPECT_TRUE(dialog.exitButton()->isEnabled());
    EXPECT_EQ(requests().filter(QStringLiteral("V17_beta")).size(), 0) << "no download after no";

    // The result box closed other than by its button: the buttons stay off.
    qntest::prompts().expectQuestion(true);
    // The result box closes some other way than its button, and the buttons stay disabled.
    qntest::prompts().expectMessage(0);
    button->click();
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(dialog.exitButton()->isEnabled());
    // Nothing was armed: reading the package file gives nothing.
    EXPECT_EQ(programDir.readFile(QStringLiteral("bin-DIZ/newupdate.tar.gz")), QByteArray());
}

// ---- Screens ----

TEST_F(UpdateServerTest, DialogAndBoxesInSevenLanguages)
{
    layTwoProducts();
    startServer();
    // The whole check repeats for each of the kLanguages languages, with a fresh dialog each time.
    for (int lan = 0; lan < kLanguages; ++lan) {
        setLanguage(lan);
        SCOPED_TRACE(qntest::languageName(lan).toStdString());
        VersionDownloadDialog dialog(nullptr);
        ASSERT_TRUE(showActive(&dialog));
        // Adds the texts the dialog paints by itself (its title and column titles) and a box's own
        // text, so checkTextFit also checks that these fit their rectangles.
        const auto painted = [&dialog](const QWidget* w) {
            QVector<qntest::PaintedText> texts = qntest::kitPaintedTexts(w);
            if (w == &dialog) {
                texts.append({QStringLiteral("title"), dialog.titleFont(), dialog.titleRect(), Qt::AlignCenter,
                              dialog.titleText()});
                for (int i = 0; i < dialog.columnNames().size(); ++i)
                    texts.append({QStringLiteral("column"), dialog.font(), dialog.columnTitleRect(i),
                                  Qt::AlignCenter, dialog.columnNames().at(i)});
            } else if (auto* box = qobject_cast<const v_SelectBox*>(w)) {
                texts.append({QStringLiteral("box"), box->textFont(), box->textRect(), box->textFlags(),
                              box->text()});
            }
            return texts;
        };
        const QImage page = render(&dialog, QStringLiteral("update_dialog"));
        // The title in cyan on the title strip.
        EXPECT_EQ(page.size(), QSize(1280, 960));
        // An empty joined string means no text overflowed its space.
        EXPECT_EQ(qntest::checkTextFit(&dialog, lan, painted).join('\n').toStdString(), "");
        EXPECT_TRUE(textsWithoutGlyphs(&dialog).isEmpty()) << textsWithoutGlyphs(&dialog).join(' ').toStdString();

        const struct
        {
            int type;
            const char* text;
            const char* name;
        } boxes[] = {
            {2, "是否开始下载该版本?", "update_question"},
            {0, "下载中...", "update_progress"},
            {1, "下载成功\n重启后自动更新", "update_done"},
            {1, "下载失败", "update_failed"},
        };
        for (const auto& b : boxes) {
            // Worked: centred on a 1280 by 960 screen, 640 - 375 = 265 and 480 - 185 = 295, giving
            // the 750 by 370 box checked below; the type numbers follow the box names, 2 for the
            // question, 0 for progress, 1 for a result.
            v_SelectBox box(1280 / 2 - 375, 960 / 2 - 185, &dialog, b.type);
            box.setText(translated(b.text));
            box.show();
            EXPECT_EQ(box.geometry(), QRect(1280 / 2 - 375, 960 / 2 - 185, 750, 370));
            render(&box, QString::fromLatin1(b.name));
            EXPECT_EQ(qntest::checkTextFit(&box, lan, painted).join('\n').toStdString(), "");
            EXPECT_TRUE(missingGlyphs(box.textFont(), box.text()).isEmpty()) << b.name;
            box.hide();
        }
        // Checks that no box expectation is left over from this language's pass.
        qntest::prompts().verifyAndReset();
    }
}

TEST_F(UpdateServerTest, SmallScreenGivesSmallDialogAndBoxes)
{
    // The screen size set here makes the dialog and its boxes take their smaller sizes.
    qntest::ScreenSize small(1024, 768);
    put(QStringLiteral("Beta/V17/V17_beta.tar.gz"), "x");
    startServer();
    VersionDownloadDialog dialog(nullptr);
    // Worked: a 700 by 500 dialog centred on 1024 by 768 starts at 512 - 350 = 162 and 384 - 250 =
    // 134.
    EXPECT_EQ(dialog.geometry(), QRect(1024 / 2 - 350, 768 / 2 - 250, 700, 500));
    v_SelectBox box(0, 0, &dialog, 2);
    box.setText(translated("是否开始下载该版本?"));
    box.show();
    EXPECT_EQ(box.size(), QSize(420, 180));
    const QList<ColorButton*> buttons = box.findChildren<ColorButton*>();
    // The question box, type 2, has exactly two buttons, placed side by side along the bottom.
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons.at(0)->geometry(), QRect(30, 105, 140, 60));
    EXPECT_EQ(buttons.at(1)->geometry(), QRect(240, 105, 140, 60));
    EXPECT_EQ(box.textFont().pixelSize(), 20);
    qntest::prompts().verifyAndReset();
}

}  // namespace
