/*
 * Styles the push buttons and drop-down lists of the screens. ColorButton puts a font size, chosen
 * from its style number and the global language, into one shared sheet. ComboBox watches its own
 * events to emit clicked() on each press, and FuzzyComboBox stacks a model that greys unusable
 * texts under a case-insensitive filter proxy, so every row index the combo uses counts filtered
 * rows.
 */
#include "colorbutton.h"

#include <QtCore/QEvent>
#include <QtCore/QSortFilterProxyModel>
#include <QtCore/QSet>
#include <QtCore/QStringListModel>
#include <QtGui/QBrush>
#include <QtGui/QColor>
#include <QtWidgets/QListView>

#include "globals.h"

namespace {
const char kButtonSheet[] =
    "QPushButton{outline:0px;border:none;font-size:%1px;color:white;background-color:#322f2f;"
    "border-radius: 8px;}"
    "QPushButton:checked{color:#ffffff;background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
    "stop:0 #ed9d11, stop:1 #ff9900);}"
    "QPushButton:pressed{color:#ffffff;background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
    "stop:0 #ed9d11, stop:1 #ff9900);}"
    "QPushButton:disabled {  background-color: gray;   color: white; }";
}  // namespace

ColorButton::ColorButton(QString const& text, QWidget* parent, int style)
    : QPushButton(parent)
    , _style(style)
{
    setText(text);
    // The font size fills the %1 of the sheet.
    setStyleSheet(QString::fromLatin1(kButtonSheet).arg(fontPixelSize(_style)));
    // Lets the sheet's background and rounded corners paint on this subclass.
    setAttribute(Qt::WA_StyledBackground);
}

int ColorButton::fontPixelSize(int style)
{
    // Chinese glyphs read smaller than Latin ones at the same size.
    const bool chinese = gLan == 0;
    // Example: style 3 gives 27 px when gLan is 0 and 22 px otherwise; any number not listed gives
    // 25.
    switch (style) {
    case 2: return 22;
    case 3: return chinese ? 27 : 22;
    case 4: return chinese ? 33 : 28;
    default: return 25;
    }
}

void ColorButton::SetRepeat()
{
    setAutoRepeat(true);
    setAutoRepeatDelay(kRepeatDelayMs);
    setAutoRepeatInterval(kRepeatIntervalMs);
}

void ColorButton::setPixmap(QPixmap pixmap)
{
    _pixmap = pixmap;
}

ComboBox::ComboBox(QWidget* parent)
    : QComboBox(parent)
{
    installEventFilter(this);
    setFocusPolicy(Qt::NoFocus);
    _view = new QListView(this);
    setView(_view);
}

bool ComboBox::eventFilter(QObject* watched, QEvent* event)
{
    // The event is not consumed, so the press still opens the list after clicked() is emitted.
    if (event->type() == QEvent::MouseButtonPress)
        emit clicked();
    return QObject::eventFilter(watched, event);
}

void ComboBox::setItemHeight(int height)
{
    // The whole sheet is replaced, so any sheet set on this box before, including an earlier item
    // height, is lost.
    setStyleSheet(QStringLiteral("QComboBox QAbstractItemView::item{height:%1px;}").arg(height)
                  + QStringLiteral("QComboBox::tab-bar{border-width:0px;}"));
}

void ComboBox::setItemWidth(int width)
{
    _view->setFixedWidth(width);
}

// The item texts with the unusable ones greyed out.
class FuzzyComboBox::MarkedModel : public QStringListModel
{
public:
    using QStringListModel::QStringListModel;

    QSet<QString> unusable;

    QVariant data(const QModelIndex& index, int role) const override
    {
        // Matching is by display text, so every row with an unusable text is greyed.
        if (role == Qt::ForegroundRole && unusable.contains(QStringListModel::data(index, Qt::DisplayRole).toString()))
            return QBrush(QColor(kMarkedGrey, kMarkedGrey, kMarkedGrey));
        return QStringListModel::data(index, role);
    }

    static constexpr int kMarkedGrey = 140;
};

FuzzyComboBox::FuzzyComboBox(QWidget* parent)
    : ComboBox(parent)
    , _stringModel(new MarkedModel(QStringList(), this))
    , _filterModel(new QSortFilterProxyModel(this))
{
    _filterModel->setSourceModel(_stringModel);
    _filterModel->setFilterCaseSensitivity(Qt::CaseInsensitive);
    setModel(_filterModel);
}

void FuzzyComboBox::setStringList(QStringList list, const QStringList& unusable)
{
    // The set is filled before the list so that rows drawn after the model reset already see it.
    _stringModel->unusable = QSet<QString>(unusable.cbegin(), unusable.cend());
    _stringModel->setStringList(list);
}

bool FuzzyComboBox::isMarked(int index) const
{
    // index counts rows of the filtered list; an index past its end is invalid and reads as not
    // marked.
    const QModelIndex shown = _filterModel->index(index, 0);
    return shown.isValid() && _stringModel->unusable.contains(shown.data(Qt::DisplayRole).toString());
}

void FuzzyComboBox::setFilterFixedString(QString const& text)
{
    _filterModel->setFilterFixedString(text);
}

void FuzzyComboBox::checkFilterResult(int index)
{
    // Nothing to do while the filter still matches a row; otherwise index is selected in the
    // unfiltered list.
    if (_filterModel->rowCount() > 0)
        return;
    _filterModel->setFilterFixedString(QString());
    setCurrentIndex(index);
}
