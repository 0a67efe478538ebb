#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QPixmap>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QPushButton>

class QListView;
class QSortFilterProxyModel;

// The styled push button of every screen: dark grey with white text, orange
// while pressed or checked, grey when disabled. The style number and the
// language choose the font size.
class ColorButton : public QPushButton
{
    Q_OBJECT

public:
    static constexpr int kRepeatDelayMs = 300;
    static constexpr int kRepeatIntervalMs = 50;

    ColorButton(QString const& text, QWidget* parent, int style);

    // Repeats while held, for plus and minus keys.
    void SetRepeat();
    void setPixmap(QPixmap pixmap);

    // Font pixel size of a style number in the current language.
    static int fontPixelSize(int style);

private:
    QPixmap _pixmap;
    int _style;
};

// The drop-down list of the screens: never takes the focus and tells its
// owner by clicked() whenever it is touched.
class ComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit ComboBox(QWidget* parent);

    void setItemHeight(int height);
    void setItemWidth(int width);

signals:
    void clicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QListView* _view;
};

// A ComboBox whose items can be narrowed by a substring typed elsewhere.
// Items can be marked as unusable: they stay listed, drawn greyed out.
class FuzzyComboBox : public ComboBox
{
    Q_OBJECT

public:
    explicit FuzzyComboBox(QWidget* parent);

    // The items, of which those in `unusable` are marked.
    void setStringList(QStringList list, const QStringList& unusable = QStringList());
    // Whether the item shown at `index` is marked unusable.
    bool isMarked(int index) const;
    void setFilterFixedString(QString const& text);
    // When the filter left no item: drop the filter and select `index`.
    void checkFilterResult(int index);

private:
    class MarkedModel;
    MarkedModel* _stringModel;
    QSortFilterProxyModel* _filterModel;
};
