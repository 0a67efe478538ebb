/*
 * Lets an operator pick an update package from the server's listing and arms it for installation
 * at the next start. The constructor walks the listing off the GUI thread and buildPage makes one
 * paged column of package buttons per listed group. A click asks for confirmation, then
 * downloadPackage runs fetchAndArm off the screen's thread: it checks the checksum, the length and
 * the archive magic, backs the program folder up with tar, disarms other packages and moves the
 * temporary file into place under a RebootClaim. v_SelectBox is the in-window question, progress
 * and message box, answered by a scripted PromptHook in tests.
 */
#include "versiondownloaddialog.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryFile>
#include <QtCore/QUrl>
#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtGui/QTransform>
#include <QtWidgets/QButtonGroup>

#include "ccomp_dialogframe.h"
#include "colorbutton.h"
#include "commandrunner.h"
#include "filereplace.h"
#include "globals.h"
#include "packagefetch.h"
#include "platformpaths.h"
#include "prompthook.h"
#include "stationclock.h"
#include "stationsettings.h"
#include "stationshutdown.h"
#include "systemactions.h"
#include "textrows.h"
#include "updatepackage.h"

namespace {

constexpr int kBigWidth = 1280;
constexpr int kBigHeight = 960;
constexpr int kSmallWidth = 700;
constexpr int kSmallHeight = 500;
// Screens narrower than this, gShowW up to 1024, get the 700x500 layout; v_SelectBox uses the same
// limit for its small size.
constexpr int kSmallScreenWidth = 1025;
constexpr int kPackageButtonWidth = 200;
constexpr int kPackageButtonHeight = 50;
// fitButtonText shrinks a name's font one pixel at a time but never below this size, even if the
// name still does not fit.
constexpr int kPackageButtonMinPixels = 12;
// tar may run long on a full program folder.
constexpr int kBackupTimeoutMs = 10 * 60 * 1000;
// QTemporaryFile replaces the XXXXXX with a unique part; backUpPackage and removeStaleParts turn
// the pattern into the glob ".newupdate-*.part" to exclude or sweep such files.
const char kTempPackagePattern[] = ".newupdate-XXXXXX.part";

// The hook of a test's script answers in place of a touch.
PromptHook* scriptedHook()
{
    PromptHook* hook = PromptHook::current();
    // A hook that shows real boxes is not returned, so v_SelectBox then runs its own dialog.
    return hook && !hook->showsBoxes() ? hook : nullptr;
}

}  // namespace

VersionDownloadDialog::VersionDownloadDialog(QWidget* parent)
    : QDialog(parent)
{
    const QString rootUrl = rootListingUrl();
    // Without a usable host the dialog still builds its page, with no columns and only the exit
    // button.
    if (rootUrl.isEmpty()) {
        qCInfo(lcUpdate) << "no update server host set";
        networkOk = false;
    } else {
        // Off the GUI thread, so the screen stays live while a slow server
        // answers; the walk's deadline bounds the wait.
        const versionlisting::WalkResult walked = versionlisting::walkOffThread(rootUrl);
        // Only the root listing tells whether the server is there; a folder
        // that does not answer just adds nothing.
        networkOk = walked.rootAnswered;
        _columnNames = walked.columnNames;
        _packageGroups = walked.packageGroups;
    }
    buildPage();
}

VersionDownloadDialog::~VersionDownloadDialog() = default;

QString VersionDownloadDialog::rootListingUrl()
{
    const StationSettings settings;
    const QString host = settings.value(QLatin1String(StationSettings::kUpdateHost)).toString().trimmed();
    if (host.isEmpty())
        return QString();
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(host);
    url.setPort(settings.value(QLatin1String(StationSettings::kUpdatePort)).toInt());
    url.setPath(QStringLiteral("/monitor/"));
    // A host that QUrl rejects leaves the URL invalid or its host empty, and both count as no
    // server.
    if (!url.isValid() || url.host().isEmpty()) {
        qCWarning(lcUpdate) << "update server host is not usable:" << host;
        return QString();
    }
    return url.toString();
}

void VersionDownloadDialog::buildPage()
{
    // The dialog is centred on the gShowW x gShowH area: at 1920x1080 it sits at (640, 60) with
    // size 1280x960.
    if (gShowW < kSmallScreenWidth)
        setGeometry(gShowW / 2 - kSmallWidth / 2, gShowH / 2 - kSmallHeight / 2, kSmallWidth, kSmallHeight);
    else
        setGeometry(gShowW / 2 - kBigWidth / 2, gShowH / 2 - kBigHeight / 2, kBigWidth, kBigHeight);
    const int w = width();
    const int h = height();

    _exitButton = new ColorButton(tr("退出"), this, 3);
    _exitButton->setGeometry(w - 155, 5, 150, 50);
    connect(_exitButton, &QPushButton::clicked, this, &VersionDownloadDialog::acceptDialog);

    // paintEvent draws these titles, and their count also sets how many divider lines it draws.
    _columnTitles = _columnNames.toVector();

    // Group g is column g; each button's id is its index in packageNames, and packageButtons, show
    // and vhide rely on ids running from 0 without gaps.
    for (int g = 0; g < _packageGroups.size(); ++g) {
        auto* group = new QButtonGroup(this);
        const stu_packageInfos& infos = _packageGroups.at(g);
        for (int i = 0; i < infos.packageNames.size(); ++i) {
            auto* button = new ColorButton(infos.packageNames.at(i), this, 3);
            button->resize(kPackageButtonWidth, kPackageButtonHeight);
            fitButtonText(button);
            button->hide();
            group->addButton(button, i);
        }
        connect(group, QOverload<QAbstractButton*>::of(&QButtonGroup::buttonClicked), this,
                &VersionDownloadDialog::onPackageClicked);
        _buttonGroups.append(group);
        // Pages are rounded up: 13 names at 6 per page give (13 + 5) / 6 = 3 pages, and no names
        // give 0 pages.
        _pageCount.append((infos.packageNames.size() + kButtonsPerPage - 1) / kButtonsPerPage);
        _currentPage.append(0);
        // Every button starts hidden; this places and shows only the first page of the column.
        show(g);
    }

    _lastPageGroup = new QButtonGroup(this);
    _nextPageGroup = new QButtonGroup(this);
    // Paging buttons follow the column names, not the groups: a name without a group still gets
    // buttons, whose clicks the slots ignore. Their ids are the column index, and they sit left
    // and right of the column centre w/6 + i*w/3.
    for (int i = 0; i < _columnNames.size(); ++i) {
        auto* last = new ColorButton(tr("上一页"), this, 3);
        last->setStyleSheet(last->styleSheet() + QStringLiteral("background:transprent;"));
        last->setGeometry(w / 12 + i * (w / 3) - 50, h - 100, 100, 50);
        _lastPageGroup->addButton(last, i);
        auto* next = new ColorButton(tr("下一页"), this, 3);
        next->setStyleSheet(next->styleSheet() + QStringLiteral("background:transprent;"));
        next->setGeometry(w / 4 + i * (w / 3) - 50, h - 100, 100, 50);
        _nextPageGroup->addButton(next, i);
    }
    connect(_lastPageGroup, &QButtonGroup::idClicked, this, &VersionDownloadDialog::slotToLastPage);
    connect(_nextPageGroup, &QButtonGroup::idClicked, this, &VersionDownloadDialog::slotToNextPage);

    // No window type: the dialog is drawn inside the main window.
    setWindowFlags(Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    CComp_DialogFrame::setDefaultWgt(this, QString());
}

void VersionDownloadDialog::fitButtonText(ColorButton* button) const
{
    // Package names come from the server: rather a smaller font than a cut name.
    button->ensurePolished();
    QFont font = button->font();
    int pixels = ColorButton::fontPixelSize(3);
    // 12 pixels of the button's width are kept free around the text.
    const int room = button->width() - 12;
    font.setPixelSize(pixels);
    while (pixels > kPackageButtonMinPixels && QFontMetrics(font).horizontalAdvance(button->text()) > room) {
        --pixels;
        font.setPixelSize(pixels);
    }
    // The style sheet grows only when the size changed, so names that fit keep the button's own
    // font.
    if (pixels != ColorButton::fontPixelSize(3))
        button->setStyleSheet(button->styleSheet() + QStringLiteral("QPushButton{font-size:%1px;}").arg(pixels));
}

QList<QAbstractButton*> VersionDownloadDialog::packageButtons(int column) const
{
    if (column < 0 || column >= _buttonGroups.size())
        return {};
    QList<QAbstractButton*> buttons;
    const QButtonGroup* group = _buttonGroups.at(column);
    // Collection stops at the first id without a button.
    for (int i = 0; group->button(i); ++i)
        buttons << group->button(i);
    return buttons;
}

void VersionDownloadDialog::show(int column)
{
    if (column < 0 || column >= _buttonGroups.size())
        return;
    const QButtonGroup* group = _buttonGroups.at(column);
    // The current page's buttons go from top to bottom at y 180, 260, 340 and so on; a short last
    // page stops at its first missing id.
    const int first = _currentPage.at(column) * kButtonsPerPage;
    for (int k = 0; k < kButtonsPerPage; ++k) {
        QAbstractButton* button = group->button(first + k);
        if (!button)
            break;
        button->setGeometry(width() / 6 + column * (width() / 3) - 100, 180 + 80 * k, kPackageButtonWidth,
                            kPackageButtonHeight);
        button->setVisible(true);
    }
}

// Callers hide the current page before changing it, so the old page's buttons do not stay on the
// screen.
void VersionDownloadDialog::vhide(int column)
{
    if (column < 0 || column >= _buttonGroups.size())
        return;
    const QButtonGroup* group = _buttonGroups.at(column);
    const int first = _currentPage.at(column) * kButtonsPerPage;
    for (int k = 0; k < kButtonsPerPage; ++k) {
        if (QAbstractButton* button = group->button(first + k))
            button->setVisible(false);
    }
}

// Only the exit and package buttons change here; the paging buttons keep their state.
void VersionDownloadDialog::setEnable(bool enable)
{
    if (_exitButton)
        _exitButton->setEnabled(enable);
    for (QButtonGroup* group : qAsConst(_buttonGroups)) {
        for (QAbstractButton* button : group->buttons())
            button->setEnabled(enable);
    }
}

void VersionDownloadDialog::slotToLastPage(int column)
{
    if (column < 0 || column >= _buttonGroups.size())
        return;
    vhide(column);
    // Page 0 is the floor: going back from it shows the same page again.
    if (_currentPage[column] != 0)
        --_currentPage[column];
    show(column);
}

void VersionDownloadDialog::slotToNextPage(int column)
{
    if (column < 0 || column >= _buttonGroups.size())
        return;
    vhide(column);
    // An empty column has no page to go to.
    if (_currentPage[column] + 1 < _pageCount[column])
        ++_currentPage[column];
    show(column);
}

void VersionDownloadDialog::acceptDialog()
{
    accept();
}

void VersionDownloadDialog::onPackageClicked(QAbstractButton* button)
{
    const int w = width();
    const int h = height();
    // The buttons stay off from the question until the result box is accepted, so a second package
    // cannot be started meanwhile.
    setEnable(false);

    v_SelectBox question(w / 2 - 375, h / 2 - 185, this, 2);
    question.setText(tr("是否开始下载该版本?"));
    if (question.exec() != QDialog::Accepted) {
        setEnable(true);
        return;
    }

    v_SelectBox progress(w / 2 - 375, h / 2 - 185, this, 0);
    progress.setText(tr("下载中..."));
    // The progress box is shown without exec so the download can start at once; repaint draws its
    // text immediately.
    progress.show();
    progress.repaint();

    const bool ok = downloadPackage(button->text());
    // The program is ending: the download was given up, nobody to tell.
    if (StationShutdown::ending())
        return;

    // The progress box closes only after the result box exists, so the two are swapped in one
    // step.
    v_SelectBox result(w / 2 - 375, h / 2 - 185, this, 1);
    progress.close();
    result.setText(ok ? tr("下载成功\n重启后自动更新") : tr("下载失败"));
    // The result box has a single button that accepts, which re-enables the page.
    if (result.exec() == QDialog::Accepted)
        setEnable(true);
}

bool VersionDownloadDialog::downloadPackage(const QString& name)
{
    QString url;
    QString checksumUrl;
    // The first group listing the name wins. packageUrls must hold an entry for each name;
    // checksumUrls may be shorter, and a missing entry reads as empty, which skips the checksum
    // check.
    for (const stu_packageInfos& group : qAsConst(_packageGroups)) {
        const int i = group.packageNames.indexOf(name);
        if (i >= 0) {
            url = group.packageUrls.at(i);
            checksumUrl = group.checksumUrls.value(i);
            break;
        }
    }
    const QString ending = versionlisting::packageEnding(name);
    // An empty ending means the name has no package kind that is known.
    if (url.isEmpty() || ending.isEmpty()) {
        qCInfo(lcUpdate) << "no package to download for" << name;
        return false;
    }
    // A package the boot would not install is no update: not even fetched.
    if (!versionlisting::bootInstalls(ending)) {
        qCWarning(lcUpdate) << "the boot installs no" << ending << "package:" << name;
        return false;
    }
    // The download and the backup of the program folder (tar may take
    // minutes on a full one) are one job off the screen's thread: the
    // screen stays live behind the progress box, its buttons are off. The
    // program's end stops it and arms nothing.
    bool armed = false;
    // The job writes armed through the reference it captures.
    versionlisting::runOffThread([&] { armed = fetchAndArm(name, url, checksumUrl, ending); },
                                 QStringLiteral("update download"));
    return armed;
}

bool VersionDownloadDialog::fetchAndArm(const QString& name, const QString& url, const QString& checksumUrl,
                                        const QString& ending)
{
    // Another change is on its way to the restart: nothing to fetch for it.
    if (SystemActions::rebootPending()) {
        qCWarning(lcUpdate) << "no download: the restart of another change is pending";
        return false;
    }
    if (versionlisting::stopAsked())
        return false;
    // One deadline covers both fetches: the package gets only the time the checksum fetch left,
    // and the qMax turns a passed deadline into 0.
    const QDeadlineTimer limit(kDownloadWaitMs);
    // A checksum the listing offers must be read and must hold: a package
    // answered without a length may have been cut short unnoticed.
    QByteArray expected;
    if (!checksumUrl.isEmpty()) {
        const versionlisting::FetchResult sums =
            versionlisting::fetchOverHttp(checksumUrl, int(qMax<qint64>(0, limit.remainingTime())));
        // A checksum list that answered but does not name this package also counts as unusable.
        expected = sums.outcome == versionlisting::FetchResult::Answered
                       ? versionlisting::checksumFor(sums.body, name)
                       : QByteArray();
        if (expected.isEmpty()) {
            qCWarning(lcUpdate) << "listed checksum not usable:" << checksumUrl;
            return false;
        }
    }

    const QString programDir = PlatformPaths::programDir();
    // Into a file of its own first: the package in place stays until the
    // new one has arrived whole.
    QTemporaryFile part(programDir + QLatin1Char('/') + QLatin1String(kTempPackagePattern));
    if (!part.open()) {
        qCInfo(lcUpdate) << "path error";
        return false;
    }

    bool writeFailed = false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const packagefetch::Result got = packagefetch::fetch(
        QUrl(url), int(qMax<qint64>(0, limit.remainingTime())), versionlisting::kTransferTimeoutMs,
        [&](const QByteArray& piece) {
            hash.addData(piece);
            writeFailed = part.write(piece) != piece.size();
            return !writeFailed;
        },
        &versionlisting::stopAsked, versionlisting::kStopCheckMs);
    if (got.outcome == packagefetch::Result::Stopped) {
        qCInfo(lcUpdate) << "download given up after" << got.bytes << "bytes: the program ends";
        return false;
    }
    if (got.outcome == packagefetch::Result::TimedOut) {
        qCInfo(lcUpdate) << "error";
        return false;
    }
    // The next start installs it: it must be on the disk before it is armed.
    if (writeFailed || !part.flush() || !FileFlush::instance().flush(part.handle(), part.fileName())) {
        qCInfo(lcUpdate) << "path error";
        return false;
    }
    // Only a body that ended as its answer said it would: every byte of its
    // length, or its last chunk.
    if (got.outcome != packagefetch::Result::Whole || part.size() == 0) {
        qCInfo(lcUpdate) << "download failed: status" << got.status << "received" << got.bytes << got.problem;
        return false;
    }
    if (!expected.isEmpty() && hash.result() != expected) {
        qCWarning(lcUpdate) << "download does not match its checksum:" << name;
        return false;
    }
    // After writing, the position is at the end; the archive magic is read from the first 512
    // bytes.
    part.seek(0);
    if (!versionlisting::hasArchiveMagic(ending, part.read(512))) {
        qCInfo(lcUpdate) << "download is not a" << ending << "archive";
        return false;
    }

    // The backup comes before any old package is disarmed; an empty name means no backup, and
    // nothing is changed.
    const QString backup = backUpPackage();
    if (backup.isEmpty())
        return false;
    // Only the backup just made stays; every older one is removed.
    deleteBackupFile(backup);
    if (versionlisting::stopAsked()) {
        qCInfo(lcUpdate) << "download not armed: the program ends";
        return false;
    }

    // The only package armed: an older one of another kind that stays
    // would be installed by the next start as well, or instead.
    const QString target = updatepackage::targetName(ending);
    if (!deleteFile(target)) {
        // When old packages cannot all be disarmed, disarmAll leaves no package armed rather than
        // two.
        updatepackage::disarmAll();
        return false;
    }
    // Closing does not remove the file; QTemporaryFile removes it only on destruction while
    // autoRemove is on.
    part.close();
    // Another change (a group switch, a stick update, a language) is on its
    // way to the restart: the station boots that one, without this package.
    // The claim holds only while the package is put in place: the download
    // reboots nothing, and any later restart installs it.
    RebootClaim claim;
    if (!claim) {
        qCWarning(lcUpdate) << "download not put in place: the restart of another change is pending";
        return false;
    }
    if (!replaceFileInOneStep(part.fileName(), QDir(programDir).filePath(target))) {
        qCInfo(lcUpdate) << "path error";
        updatepackage::disarmAll();
        return false;
    }
    // The file now lives under the target's name, and the temporary object must not remove it.
    part.setAutoRemove(false);
    if (!flushToDevice(programDir))
        qCWarning(lcUpdate) << "the program folder did not reach the disk after arming" << target;
    return true;
}

// For example a program folder "/opt/x/app" is archived from "/opt/x" as "app", into
// ".app-<stamp>.tar.gz.part" first and then "app-<stamp>.tar.gz".
QString VersionDownloadDialog::backUpPackage()
{
    const QFileInfo program(PlatformPaths::programDir());
    if (!program.isDir())
        return QString();
    const QString folder = program.absoluteDir().absolutePath();
    const QString name = program.fileName();
    const QString stamp = StationClock::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-hh:mm:ss"));
    const QString backup = QStringLiteral("%1-%2.tar.gz").arg(name, stamp);
    const QString temp = QDir(folder).filePath(QLatin1Char('.') + backup + QStringLiteral(".part"));
    // A leftover part with the same name would otherwise be in tar's way.
    QFile::remove(temp);

    // The download waiting in the program folder is not part of the backup.
    const QStringList arguments{QStringLiteral("--force-local"),
                                QStringLiteral("-czf"),
                                temp,
                                QStringLiteral("--exclude=")
                                    + QString::fromLatin1(kTempPackagePattern)
                                          .replace(QLatin1String("XXXXXX"), QLatin1String("*")),
                                QStringLiteral("-C"),
                                folder,
                                name};
    // The program's end stops tar (and what it started) rather than wait for it.
    const CommandResult result = CommandRunner::instance().runStreamingUntil(
        QStringLiteral("tar"), arguments, nullptr, &versionlisting::stopAsked, kBackupTimeoutMs, folder);
    // Exit 1 means a file changed while it was read (a live database); the
    // archive is whole all the same.
    const bool written = result.started && result.finished && (result.exitCode == 0 || result.exitCode == 1)
                         && QFileInfo(temp).size() > 0;
    // Stopping and failing differ only in the log: both remove the part and return an empty name.
    if (!written && versionlisting::stopAsked()) {
        qCInfo(lcUpdate) << "backup of the program folder given up: the program ends";
        QFile::remove(temp);
        return QString();
    }
    if (!written) {
        qCWarning(lcUpdate) << "backup of the program folder failed:" << result.exitCode << result.output;
        QFile::remove(temp);
        return QString();
    }
    // The backup appears under its final name only once it is whole.
    if (!replaceFileInOneStep(temp, QDir(folder).filePath(backup))) {
        qCWarning(lcUpdate) << "backup could not be put in place:" << backup;
        QFile::remove(temp);
        return QString();
    }
    return backup;
}

// Sweeps the parts left by an interrupted download or backup: ".newupdate-*.part" inside the
// program folder and ".<name>-*.tar.gz.part" beside it. Answers how many files were removed; 0
// without a program folder.
int VersionDownloadDialog::removeStaleParts()
{
    int removed = 0;
    const auto sweep = [&removed](QDir folder, const QStringList& patterns) {
        // QDir::Hidden is needed because both patterns start with a dot.
        for (const QString& entry : folder.entryList(patterns, QDir::Files | QDir::Hidden | QDir::System)) {
            if (folder.remove(entry)) {
                ++removed;
                qCInfo(lcUpdate) << "removed a half-written file:" << folder.filePath(entry);
            } else {
                qCWarning(lcUpdate) << "half-written file could not be removed:" << folder.filePath(entry);
            }
        }
    };
    const QFileInfo program(PlatformPaths::programDir());
    if (!program.isDir())
        return 0;
    sweep(QDir(program.absoluteFilePath()),
          {QString::fromLatin1(kTempPackagePattern).replace(QLatin1String("XXXXXX"), QLatin1String("*"))});
    sweep(program.absoluteDir(), {QLatin1Char('.') + program.fileName() + QStringLiteral("-*.tar.gz.part")});
    return removed;
}

// keep is the bare file name that backUpPackage returns, matching the entries listed here.
void VersionDownloadDialog::deleteBackupFile(const QString& keep)
{
    const QFileInfo program(PlatformPaths::programDir());
    QDir folder = program.absoluteDir();
    const QString prefix = program.fileName() + QLatin1Char('-');
    const QStringList entries = folder.entryList(QDir::Files);
    for (const QString& entry : entries) {
        // Only files named "<program folder name>-...tar.gz" count as backups; any other file
        // beside the program folder stays.
        if (entry == keep || !entry.startsWith(prefix) || !entry.endsWith(QLatin1String(".tar.gz")))
            continue;
        if (!folder.remove(entry))
            qCWarning(lcUpdate) << "old backup could not be removed:" << entry;
    }
}

bool VersionDownloadDialog::deleteFile(const QString& keep)
{
    QDir program(PlatformPaths::programDir());
    // With no program folder there is nothing to disarm, which counts as success.
    if (!program.exists())
        return true;
    // The kinds the boot installs, through the one place that arms them.
    const bool disarmed = updatepackage::disarmOthers(keep).isEmpty();
    const QStringList entries = program.entryList(QDir::Files);
    for (const QString& entry : entries) {
        // Any other file whose name before its first dot is "newupdate" is removed; a failed
        // removal is logged but does not change the answer.
        if (entry == keep || entry.split(QLatin1Char('.')).first() != QLatin1String("newupdate"))
            continue;
        if (!program.remove(entry))
            qCWarning(lcUpdate) << "old package could not be removed:" << entry;
    }
    return disarmed;
}

QFont VersionDownloadDialog::titleFont() const
{
    QFont f = font();
    f.setPixelSize(32);
    return f;
}

QRect VersionDownloadDialog::titleRect() const
{
    return QRect(0, 0, width(), 60);
}

QString VersionDownloadDialog::titleText() const
{
    return tr("版本库");
}

QRect VersionDownloadDialog::columnTitleRect(int column) const
{
    // Same centre as the package buttons of the column: w/6 + column*w/3, 200 wide.
    return QRect(width() / 6 + column * (width() / 3) - 100, 100, 200, 50);
}

void VersionDownloadDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int w = width();
    const int h = height();
    if (gpPixmapBG && !gpPixmapBG->isNull())
        painter.drawPixmap(rect(), *gpPixmapBG);
    if (gpPixmapTitle && !gpPixmapTitle->isNull())
        painter.drawPixmap(titleRect(), *gpPixmapTitle);
    painter.setPen(QColor(0, 255, 255));
    painter.setFont(titleFont());
    painter.drawText(titleRect(), Qt::AlignCenter, titleText());

    if (gpPixmapLine && !gpPixmapLine->isNull()) {
        const QPixmap line =
            gpPixmapLine->transformed(QTransform().rotate(90), Qt::SmoothTransformation);
        // Lines go between columns at i*w/3, so n columns get n - 1 lines; the line pixmap is
        // turned 90 degrees to stand upright.
        for (int i = 1; i < _columnTitles.size(); ++i)
            painter.drawPixmap(QRect(i * (w / 3), 170, 10, h - 260), line);
    }
    painter.setPen(QColor(255, 255, 0));
    painter.setFont(font());
    for (int i = 0; i < _columnTitles.size(); ++i)
        painter.drawText(columnTitleRect(i), Qt::AlignCenter, _columnTitles.at(i));
}

v_SelectBox::v_SelectBox(int x, int y, QWidget* parent, int type)
    : QDialog(parent)
    , _x(x)
    , _y(y)
    , _type(type)
{
    // No window type: drawn inside its parent, whose other widgets stay
    // live while it runs (the download action disables them).
    setWindowFlags(Qt::CustomizeWindowHint);
    // Type 0 has no buttons and serves as the progress box, type 1 has one accepting button, type
    // 2 has yes and no.
    if (_type == 1) {
        _first = new ColorButton(lanStr(textrow::kConfirm), this, 3);
        connect(_first, &QPushButton::clicked, this, &QDialog::accept);
    } else if (_type == 2) {
        _first = new ColorButton(lanStr(textrow::kYes), this, 3);
        connect(_first, &QPushButton::clicked, this, &QDialog::accept);
        _second = new ColorButton(lanStr(textrow::kNo), this, 3);
        connect(_second, &QPushButton::clicked, this, &QDialog::reject);
    }
    applyGeometry();
}

bool v_SelectBox::isSmall() const
{
    return gShowW < kSmallScreenWidth;
}

// Run again on every show, so the size follows gShowW at that moment.
void v_SelectBox::applyGeometry()
{
    const bool small = isSmall();
    setGeometry(_x, _y, small ? 420 : 750, small ? 180 : 370);
    const QSize button = small ? QSize(140, 60) : QSize(220, 100);
    if (_type == 1 && _first) {
        // Type 1 centres its button: (750 - 220) / 2 = 265, and (420 - 140) / 2 = 140 on a small
        // screen.
        _first->setGeometry(QRect(small ? QPoint(140, 105) : QPoint(265, 220), button));
    } else if (_type == 2 && _first && _second) {
        _first->setGeometry(QRect(small ? QPoint(30, 105) : QPoint(100, 220), button));
        _second->setGeometry(QRect(small ? QPoint(240, 105) : QPoint(430, 220), button));
    }
}

void v_SelectBox::setText(const QString& text)
{
    _text = text;
    update();
}

int v_SelectBox::exec()
{
    if (PromptHook* hook = scriptedHook()) {
        PromptRequest request;
        request.kind = _type == 2 ? PromptKind::Question : PromptKind::Message;
        request.text = _text;
        const int result = hook->prompt(request).result;
        // setResult makes result() agree with the scripted answer, as after a real exec.
        setResult(result);
        return result;
    }
    return QDialog::exec();
}

void v_SelectBox::setVisible(bool visible)
{
    // The hook hears only of a change from hidden to visible, without waiting for an answer, and
    // the box is still shown; show() reaches here too, so the progress box is reported.
    if (visible && !isVisible()) {
        if (PromptHook* hook = scriptedHook()) {
            PromptRequest request;
            request.kind = _type == 2 ? PromptKind::Question : PromptKind::Message;
            request.text = _text;
            request.modal = false;
            hook->prompt(request);
        }
    }
    QDialog::setVisible(visible);
}

QFont v_SelectBox::textFont() const
{
    QFont f = font();
    f.setPixelSize(isSmall() ? 20 : 40);
    return f;
}

QRect v_SelectBox::textRect() const
{
    // Type 0 uses the whole box for its text; the others keep the lower half for their buttons.
    return _type == 0 ? QRect(0, 0, width(), height()) : QRect(0, 0, width(), height() / 2);
}

void v_SelectBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (gpPixmapBG && !gpPixmapBG->isNull())
        painter.drawPixmap(rect(), *gpPixmapBG);
    painter.setPen(Qt::red);
    painter.setFont(textFont());
    painter.drawText(textRect(), textFlags(), _text);
    painter.setPen(QPen(Qt::white, 5));
    painter.setBrush(Qt::NoBrush);
    // The -1 adjustment keeps the right and bottom border lines inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void v_SelectBox::showEvent(QShowEvent* event)
{
    applyGeometry();
    QDialog::showEvent(event);
}

void v_SelectBox::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
}
