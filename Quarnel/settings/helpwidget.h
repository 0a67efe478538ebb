#pragma once

#include <QtCore/QString>
#include <QtWidgets/QWidget>

class ColorButton;
class QPixmap;

// The full-screen help viewer: every PNG picture of the help folder is one
// page, in file-name order. The page on show is `gHelpC`, shared with the ROI
// editor, which opens the viewer on the alarm-handling page.
class HelpWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMaxPages = 50;
    static constexpr int kAlarmPage = 6;

    // Loads the pages of `helpFolder()` once; the owner hides the viewer.
    explicit HelpWidget(QWidget* parent);
    ~HelpWidget() override;

    // "./help/" in Simplified Chinese, "./help-en/" in every other language.
    static QString helpFolder();

    QPixmap* pages[kMaxPages] = {};
    int pageCount = 0;
    ColorButton* btnAlarmPage = nullptr;
    ColorButton* btnLastPage = nullptr;
    ColorButton* btnNextPage = nullptr;
    ColorButton* btnReturn = nullptr;

public slots:
    void SlotReturn();
    void SlotNext();
    void SlotLast();
    void SlotAlarm();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void loadPages(const QString& folder);
};
