#pragma once

#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVector>
#include <QtGui/QFont>
#include <QtWidgets/QDialog>

class ColorButton;
class QAbstractButton;
class QButtonGroup;
class QDomElement;
class QPaintEvent;

// One group of packages found in one listing of the update server.
struct stu_packageInfos
{
    QStringList packageNames;  // as shown on the buttons
    QStringList packageUrls;   // full download URL of each name, same index
};

// What the update server's directory listings say, without any network.
namespace versionlisting {

// Package endings the listings are searched for, in this order.
extern const char* const kPackageEndings[3];

// What one "body" element of a listing offers: packages (V17/v17 names) or,
// when it holds none, the folders it names.
struct ListingBody
{
    QStringList packages;
    QStringList folders;
};

// The body's text split at "/" and then at "\r\n", empty parts kept.
QStringList tokens(const QString& bodyText);
// The packages and folders a token list names. A token gives at most one
// package: the longest name ending in one of the package endings, so a
// ".tar.gz" is not listed again as its ".tar" prefix. Names with "/", "\"
// or ".." are left out.
ListingBody scanTokens(const QStringList& tokens);
// The listing reply as text: up to the first zero byte, "<hr>" removed.
QString listingText(const QByteArray& body);
// Every "body" child of the listing's document element, in order; false
// with the parser's complaint in `error` when it is not well-formed XML.
bool parseListing(const QString& text, QList<ListingBody>* bodies, QString* error);

// A name usable in a URL below the listing and on a button.
bool isSafeName(const QString& name);
// The archive ending of a package name taken from its real end: ".tar.gz",
// ".gz", ".tar" or ".rar"; empty for anything else.
QString packageEnding(const QString& name);
// Whether the first bytes of a file are those of an archive with `ending`.
bool hasArchiveMagic(const QString& ending, const QByteArray& head);
// Whether the installer at boot takes a package of this ending (".tar.gz",
// ".tar.xz", ".rar", ".zip"); only those are downloaded and armed.
bool bootInstalls(const QString& ending);

}  // namespace versionlisting

// The version library: lists the packages on the update server in up to
// three columns and downloads the one the operator picks as the package the
// next boot installs ("newupdate" plus its ending in the program folder),
// after a backup of the program folder beside it.
class VersionDownloadDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kButtonsPerPage = 7;
    static constexpr int kListingWaitMs = 1000;
    static constexpr int kDownloadWaitMs = 30000;
    static constexpr int kTransferTimeoutMs = 3000;
    // A listing names folders of its own; deeper than this nothing is read.
    static constexpr int kMaxListingDepth = 4;

    explicit VersionDownloadDialog(QWidget* parent);
    ~VersionDownloadDialog() override;

    // Whether the root listing answered in time and without error.
    bool networkOk = true;

    using QDialog::show;
    // The buttons of the current page of one column.
    void show(int column);
    void vhide(int column);
    void setEnable(bool enable);

    // The root listing URL: "http://<host>:<port>/monitor/"; empty without host.
    static QString rootListingUrl();
    // Half-written downloads (".newupdate-XXXXXX.part" in the program folder)
    // and backups ("<folder>-<stamp>.tar.gz.part" beside it) that a power cut
    // left behind; start-up removes them. Returns how many went.
    static int removeStaleParts();

    // What tests and the text-fit check read.
    const QStringList& columnNames() const { return _columnNames; }
    const QList<stu_packageInfos>& packageGroups() const { return _packageGroups; }
    QList<QAbstractButton*> packageButtons(int column) const;
    int currentPage(int column) const { return _currentPage.value(column, -1); }
    int pageCount(int column) const { return _pageCount.value(column, -1); }
    ColorButton* exitButton() const { return _exitButton; }
    QFont titleFont() const;
    QRect titleRect() const;
    QString titleText() const;
    QRect columnTitleRect(int column) const;

public slots:
    void slotToLastPage(int column);
    void slotToNextPage(int column);
    virtual void acceptDialog();

protected:
    void paintEvent(QPaintEvent* event) override;

    // Reads one listing and walks it; true when it answered without error.
    bool getNodeInfos(const QString& url, int depth = 0);
    bool analysisdata(const QString& data);
    void parseTrxMembers(const QDomElement& root);
    // Fetches the package, checks it, backs the program folder up and puts
    // the package in place as "newupdate<ending>".
    bool downloadPackage(const QString& name);
    // Removes the older backups of the program folder (not `keep`).
    void deleteBackupFile(const QString& keep = QString());
    // Packs the program folder into a backup beside it; its file name, or
    // empty when tar failed.
    QString backUpPackage();
    // Removes the "newupdate.*" packages other than `keep`.
    void deleteFile(const QString& keep = QString());

private:
    void buildPage();
    void onPackageClicked(QAbstractButton* button);
    void addPackages(const QStringList& names);
    void fitButtonText(ColorButton* button) const;

    QString _currentUrl;
    QVector<QButtonGroup*> _buttonGroups;
    QVector<QString> _columnTitles;
    QVector<int> _currentPage;
    QVector<int> _pageCount;
    QStringList _columnNames;
    QList<stu_packageInfos> _packageGroups;
    QButtonGroup* _lastPageGroup = nullptr;
    QButtonGroup* _nextPageGroup = nullptr;
    ColorButton* _exitButton = nullptr;

    QString _rootUrl;
    // The column whose folder is being read; packages found go to its group.
    int _currentColumn = -1;
    int _depth = 0;
    QSet<QString> _visited;
};

// The version library's own small box: a progress text (type 0), a result
// with one button (type 1) or a yes/no question (type 2).
class v_SelectBox : public QDialog
{
    Q_OBJECT

public:
    v_SelectBox(int x, int y, QWidget* parent, int type);

    void setText(const QString& text);
    QString text() const { return _text; }
    int type() const { return _type; }

    int exec() override;
    void setVisible(bool visible) override;

    QFont textFont() const;
    QRect textRect() const;
    static constexpr int textFlags() { return Qt::AlignCenter; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void applyGeometry();
    bool isSmall() const;

    ColorButton* _first = nullptr;
    ColorButton* _second = nullptr;
    QString _text;
    int _x;
    int _y;
    int _type;
};
