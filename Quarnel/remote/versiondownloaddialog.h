#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVector>
#include <QtGui/QFont>
#include <QtWidgets/QDialog>

#include "versionlisting.h"

class ColorButton;
class QAbstractButton;
class QButtonGroup;
class QPaintEvent;

// The version library: lists the packages on the update server in up to
// three columns and downloads the one the operator picks as the package the
// next boot installs ("newupdate" plus its ending in the program folder),
// after a backup of the program folder beside it.
class VersionDownloadDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kButtonsPerPage = 7;
    static constexpr int kDownloadWaitMs = 30000;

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

    // Fetches the package, checks it, backs the program folder up and puts
    // the package in place as "newupdate<ending>", off the screen's thread.
    bool downloadPackage(const QString& name);
    // The same on the calling thread, for the package `name` at `url`.
    static bool fetchAndArm(const QString& name, const QString& url, const QString& checksumUrl,
                            const QString& ending);
    // Removes the older backups of the program folder (not `keep`).
    static void deleteBackupFile(const QString& keep = QString());
    // Packs the program folder into a backup beside it; its file name, or
    // empty when tar failed.
    static QString backUpPackage();
    // Removes the "newupdate.*" packages other than `keep`; false when one
    // the boot would install stays.
    static bool deleteFile(const QString& keep = QString());

private:
    void buildPage();
    void onPackageClicked(QAbstractButton* button);
    void fitButtonText(ColorButton* button) const;

    QVector<QButtonGroup*> _buttonGroups;
    QVector<QString> _columnTitles;
    QVector<int> _currentPage;
    QVector<int> _pageCount;
    QStringList _columnNames;
    QList<stu_packageInfos> _packageGroups;
    QButtonGroup* _lastPageGroup = nullptr;
    QButtonGroup* _nextPageGroup = nullptr;
    ColorButton* _exitButton = nullptr;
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
