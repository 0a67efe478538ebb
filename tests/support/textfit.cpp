/*
 * Checks that the texts under a widget tree fit the boxes Qt draws them into, are big enough to
 * read, and have glyphs in their font. `checkTextFit` visits the root and every descendant visible
 * to it and turns each widget into `Item`s: a per-kind helper rebuilds the box Qt would use, and
 * the `painted` callback adds texts the widget draws itself. Each item is laid out with
 * `fittext::layOut`. It then goes through three checks in order: too small, sticking out of the
 * part of its box inside the widget, and running into a neighbour's `shownArea`. An item with
 * flags of -1 has already been measured, and its `what` is the failure reason.
 */
#include "textfit.h"

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QFontInfo>
#include <QtGui/QFontMetrics>
#include <QtGui/QFontMetricsF>
#include <QtGui/QRawFont>
#include <QtGui/QTextDocument>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QAbstractSlider>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOption>
#include <QtWidgets/QTableView>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QWidget>

#include "fittext.h"

namespace qntest {

namespace {

// The index is the language number `lan`, so the order here decides which name `languageName`
// returns for each index.
const char* const kLanguageNames[] = {
    "Simplified Chinese", "English", "Traditional Chinese", "Japanese", "Vietnamese", "Russian", "Korean",
};

// Glyph boxes are rounded outwards and their outer pixel is a faint
// antialiased edge: up to one pixel beyond the box is not a visible cut.
constexpr qreal kSlack = 1.0;

// One decimal is enough for failure messages, e.g. 12.25 prints as "12.2" or "12.3" depending on
// rounding.
QString px(qreal value)
{
    return QString::number(value, 'f', 1);
}

// Where the ink leaves `box`, or empty.
QString outside(const QRectF& ink, int lines, const QRectF& box)
{
    QStringList sides;
    // Each side's value is how far the ink passes that edge; a positive value means outside.
    // Example: box left 10 and ink left 8.4 give 1.6, which is above kSlack and is reported as
    // "1.6 px left", while an ink left of 9.5 gives 0.5 and passes.
    const qreal left = box.left() - ink.left();
    const qreal right = ink.right() - box.right();
    const qreal top = box.top() - ink.top();
    const qreal bottom = ink.bottom() - box.bottom();
    if (left > kSlack)
        sides << QStringLiteral("%1 px left").arg(px(left));
    if (right > kSlack)
        sides << QStringLiteral("%1 px right").arg(px(right));
    if (top > kSlack)
        sides << QStringLiteral("%1 px top").arg(px(top));
    if (bottom > kSlack)
        sides << QStringLiteral("%1 px bottom").arg(px(bottom));
    if (sides.isEmpty())
        return QString();
    return QStringLiteral("ink %1x%2 px in %3 line(s) sticks out of its %4x%5 box by %6")
        .arg(px(ink.width()))
        .arg(px(ink.height()))
        .arg(lines)
        .arg(box.width())
        .arg(box.height())
        .arg(sides.join(QStringLiteral(", ")));
}

// Text below the kit's smallest readable size, or empty.
QString tooSmall(const QFont& font, const QString& text)
{
    if (text.trimmed().isEmpty())
        return QString();
    // A font sized in points has no pixel size of its own (pixelSize() is not positive), so
    // QFontInfo supplies the pixel size of the resolved face.
    const int pixels = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    if (pixels >= fittext::kMinReadablePixels)
        return QString();
    return QStringLiteral("drawn at %1 px, below the readable %2 px").arg(pixels).arg(fittext::kMinReadablePixels);
}

// Lays the text out in `box` and checks its ink against `visible`, the part
// of the box that is not cut off.
QString overflowIn(const QFont& font, const QRect& box, const QRect& visible, int flags, const QString& text)
{
    // The text is laid out in the full box but judged against `visible`, so a box that reaches
    // past the widget fails by the part that is cut off. No ink at all counts as a fit.
    const fittext::Ink ink = fittext::layOut(font, QRectF(box), flags, text);
    if (!ink.any)
        return QString();
    return outside(ink.rect, ink.lines, QRectF(visible));
}

// A text and the box it is drawn into, in the widget's coordinates.
struct Item
{
    // Empty for a widget's own text, otherwise appended to the widget path in a failure; when
    // flags is -1 it holds the finished reason instead.
    QString what;
    QFont font;
    QRect box;
    int flags = 0;
    QString text;
};

QString widgetName(const QWidget* w)
{
    const QString cls = QLatin1String(w->metaObject()->className());
    return w->objectName().isEmpty() ? cls : cls + QLatin1Char('#') + w->objectName();
}

// Walks up from `w` and stops after adding `root`; a widget outside root's tree gets its full path
// up to its top-level widget.
QString widgetPath(const QWidget* w, const QWidget* root)
{
    QStringList parts;
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        parts.prepend(widgetName(p));
        if (p == root)
            break;
    }
    return parts.join(QLatin1Char('/'));
}

void labelItems(const QLabel* label, QVector<Item>& items)
{
    // An empty label yields no item, so it is neither measured nor counted as ink by `shownArea`.
    if (label->text().isEmpty())
        return;
    // QLabel's own document rectangle: contents, margin, then the indent on
    // the aligned side (half an "x" when a frame is drawn and none is set).
    QRect cr = label->contentsRect();
    const int m = label->margin();
    cr.adjust(m, m, -m, -m);
    // visualAlignment turns leading or trailing alignment into left or right for the layout
    // direction, so the indent lands on the side the text is actually aligned to.
    const int align = int(QStyle::visualAlignment(label->layoutDirection(), label->alignment()));
    int indent = label->indent();
    // A negative indent means "automatic": with a frame it becomes half the advance of "x" in the
    // label's font, and without a frame it stays 0.
    if (indent < 0 && label->frameWidth() > 0)
        indent = QFontMetrics(label->font()).horizontalAdvance(QLatin1Char('x')) / 2;
    if (indent > 0) {
        if (align & Qt::AlignLeft)
            cr.setLeft(cr.left() + indent);
        if (align & Qt::AlignRight)
            cr.setRight(cr.right() - indent);
        if (align & Qt::AlignTop)
            cr.setTop(cr.top() + indent);
        if (align & Qt::AlignBottom)
            cr.setBottom(cr.bottom() - indent);
    }
    const bool rich = label->textFormat() == Qt::RichText
                      || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    if (rich) {
        // Rich text: measured as the label's document.
        QTextDocument doc;
        doc.setDefaultFont(label->font());
        // With no document margin, the document's size is the text's own extent and can be
        // compared straight with `cr`.
        doc.setDocumentMargin(0);
        doc.setHtml(label->text());
        if (label->wordWrap())
            doc.setTextWidth(cr.width());
        // idealWidth is the widest laid-out line, so a word wider than the wrap width still shows
        // up as too wide.
        const QSizeF size(doc.idealWidth(), doc.size().height());
        if (size.width() > cr.width() + kSlack || size.height() > cr.height() + kSlack) {
            // Rich text is judged here as a whole, and a failure is added as a flags -1 item with
            // an empty box. Rich text that fits adds no item, so it never gets the run-into check.
            items.append({QStringLiteral("rich text %1x%2 px, box %3x%4")
                              .arg(px(size.width()))
                              .arg(px(size.height()))
                              .arg(cr.width())
                              .arg(cr.height()),
                          label->font(), QRect(), -1, label->text()});
        }
        return;
    }
    // Plain text is laid out later with the label's visual alignment and, when the label wraps,
    // Qt::TextWordWrap.
    items.append({QString(), label->font(), cr, align | (label->wordWrap() ? int(Qt::TextWordWrap) : 0),
                  label->text()});
}

QStyleOptionButton buttonOption(const QAbstractButton* button)
{
    // Rebuilds the option the style paints from, so subElementRect returns the same rectangles the
    // button uses when drawn; the push-button features change its padding, for example HasMenu.
    QStyleOptionButton opt;
    opt.initFrom(button);
    opt.text = button->text();
    opt.icon = button->icon();
    opt.iconSize = button->iconSize();
    if (button->isDown())
        opt.state |= QStyle::State_Sunken;
    if (button->isCheckable())
        opt.state |= button->isChecked() ? QStyle::State_On : QStyle::State_Off;
    if (auto* push = qobject_cast<const QPushButton*>(button)) {
        if (push->isFlat())
            opt.features |= QStyleOptionButton::Flat;
        if (push->menu())
            opt.features |= QStyleOptionButton::HasMenu;
        if (push->autoDefault())
            opt.features |= QStyleOptionButton::AutoDefaultButton;
        if (push->isDefault())
            opt.features |= QStyleOptionButton::DefaultButton;
    }
    return opt;
}

// The room the label of a button gets beside its icon.
QRect besideIcon(const QAbstractButton* button, QRect box, bool centred)
{
    if (button->icon().isNull())
        return box;
    // The icon's width plus a 4 px gap between icon and label.
    const int taken = button->iconSize().width() + 4;
    // A centred label loses the gap evenly, with the odd pixel on the right: an icon of 16 gives
    // taken 20, i.e. 10 and 10; an icon of 17 gives taken 21, i.e. 10 left and 11 right.
    if (centred)
        box.adjust(taken / 2, 0, -(taken - taken / 2), 0);
    else
        box.setLeft(box.left() + taken);
    return box;
}

void buttonItems(const QAbstractButton* button, QVector<Item>& items)
{
    const QStyleOptionButton opt = buttonOption(button);
    QStyle* style = button->style();
    const bool check = qobject_cast<const QCheckBox*>(button) != nullptr;
    const bool radio = qobject_cast<const QRadioButton*>(button) != nullptr;
    if (check || radio) {
        // The indicator takes its place first; the text gets what is left.
        const QRect indicator = style->subElementRect(check ? QStyle::SE_CheckBoxIndicator
                                                            : QStyle::SE_RadioButtonIndicator,
                                                      &opt, button);
        // An indicator outside the widget is reported even when the button has no text, because
        // this check comes before the empty-text return.
        if (!button->rect().contains(indicator)) {
            items.append({QStringLiteral("indicator %1x%2 at (%3, %4) does not fit the %5x%6 widget")
                          .arg(indicator.width())
                          .arg(indicator.height())
                          .arg(indicator.x())
                          .arg(indicator.y())
                          .arg(button->width())
                          .arg(button->height()),
                          button->font(), QRect(), -1, button->text()});
        }
        if (button->text().isEmpty())
            return;
        const QRect contents = style->subElementRect(check ? QStyle::SE_CheckBoxContents
                                                           : QStyle::SE_RadioButtonContents,
                                                     &opt, button);
        // The label sits left of centre beside the indicator, mirrored in right-to-left layouts.
        const int align = int(QStyle::visualAlignment(button->layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter));
        items.append({QString(), button->font(), besideIcon(button, contents, false),
                      align | Qt::TextShowMnemonic, button->text()});
        return;
    }
    if (button->text().isEmpty())
        return;
    QRect contents;
    if (qobject_cast<const QPushButton*>(button)) {
        contents = style->subElementRect(QStyle::SE_PushButtonContents, &opt, button);
        // A push button with a menu gives the arrow's width from the right of its label room.
        if (opt.features & QStyleOptionButton::HasMenu)
            contents.setRight(contents.right() - style->pixelMetric(QStyle::PM_MenuButtonIndicator, &opt, button));
    } else {
        // Other buttons, such as tool buttons, are measured against their whole contents
        // rectangle.
        contents = button->contentsRect();
    }
    items.append({QString(), button->font(), besideIcon(button, contents, true),
                  Qt::AlignCenter | Qt::TextShowMnemonic, button->text()});
}

// The box a line edit shows its text in: contents, text margins, and the
// two pixels QLineEdit keeps on either side.
QRect lineEditBox(const QLineEdit* edit)
{
    // Builds the frame option the way the line edit does for its own painting, so
    // SE_LineEditContents accounts for the frame width the style would draw.
    QStyleOptionFrame opt;
    opt.initFrom(edit);
    opt.rect = edit->contentsRect();
    opt.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit) : 0;
    opt.midLineWidth = 0;
    opt.state |= QStyle::State_Sunken;
    if (edit->isReadOnly())
        opt.state |= QStyle::State_ReadOnly;
    QRect r = edit->style()->subElementRect(QStyle::SE_LineEditContents, &opt, edit);
    r = r.marginsRemoved(edit->textMargins());
    return r.adjusted(2, 0, -2, 0);
}

void lineEditItems(const QLineEdit* edit, QVector<Item>& items)
{
    // displayText is what is shown (masked for passwords); an empty field adds no item, so
    // placeholder text is not checked.
    const QString shown = edit->displayText();
    if (shown.isEmpty())
        return;
    const int align = int(QStyle::visualAlignment(edit->layoutDirection(), edit->alignment()));
    int flags = align & Qt::AlignHorizontal_Mask;
    // With no vertical alignment set, the text is centred vertically. Example: AlignRight alone
    // becomes AlignRight | AlignVCenter.
    flags |= (align & Qt::AlignVertical_Mask) ? (align & Qt::AlignVertical_Mask) : int(Qt::AlignVCenter);
    items.append({QString(), edit->font(), lineEditBox(edit), flags | Qt::TextSingleLine, shown});
}

void comboItems(const QComboBox* combo, QVector<Item>& items)
{
    QRect box;
    if (combo->isEditable() && combo->lineEdit()) {
        const QLineEdit* edit = combo->lineEdit();
        // The editable combo's embedded line edit has its own coordinates, so its text box is
        // moved by the edit's position into the combo's coordinates.
        box = lineEditBox(edit).translated(edit->pos());
    } else {
        QStyleOptionComboBox opt;
        opt.initFrom(combo);
        opt.editable = combo->isEditable();
        opt.frame = combo->hasFrame();
        opt.currentText = combo->currentText();
        opt.currentIcon = combo->itemIcon(combo->currentIndex());
        opt.iconSize = combo->iconSize();
        opt.subControls = QStyle::SC_All;
        // For a non-editable combo, the label room is the style's edit field sub-control of the
        // combo.
        box = combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo);
        // The plain styles keep a pixel on either side of the label.
        if (!combo->style()->inherits("QStyleSheetStyle"))
            box.adjust(1, 0, -1, 0);
    }
    const int align = int(QStyle::visualAlignment(combo->layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter));
    // Every item is checked against the same box, not only the current one, since any of them can
    // become the shown text.
    for (int i = 0; i < combo->count(); ++i) {
        const QString text = combo->itemText(i);
        if (text.isEmpty())
            continue;
        QRect itemBox = box;
        if (!combo->itemIcon(i).isNull())
            itemBox.setLeft(itemBox.left() + combo->iconSize().width() + 4);
        items.append({QStringLiteral("item %1").arg(i), combo->font(), itemBox, align | Qt::TextSingleLine, text});
    }
}

QString quoted(const QString& text)
{
    QString shown = text;
    // CRLF is replaced first so it prints as one "\n"; done after the single replacements it would
    // print as "\r\n".
    shown.replace(QLatin1String("\r\n"), QLatin1String("\\n"));
    shown.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    shown.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    return QLatin1Char('"') + shown + QLatin1Char('"');
}

// ---- Item-view cells ----
// Every visible cell of a table, list or tree: its display text in its font
// against the text box the view's delegate draws it into (the cell after
// decoration, check box, item padding and the delegate's text margin),
// wrapped where the view wraps. A cell the delegate would elide ("Админист…")
// does not fit. Header sections and cells that only hold a widget are not
// cells of text.
void itemViewItems(const QAbstractItemView* view, QVector<Item>& items)
{
    // Header views and views without a model add no cells.
    if (qobject_cast<const QHeaderView*>(view) || !view->model())
        return;
    const QAbstractItemModel* model = view->model();
    const QWidget* port = view->viewport();
    // visualRect is in viewport coordinates; this offset moves the boxes into the view's own
    // coordinates.
    const QPoint offset = port->geometry().topLeft();
    bool wraps = false;
    // Only table, list and tree views report word wrap; any other view is measured without
    // wrapping.
    if (auto* table = qobject_cast<const QTableView*>(view))
        wraps = table->wordWrap();
    else if (auto* list = qobject_cast<const QListView*>(view))
        wraps = list->wordWrap();
    else if (auto* tree = qobject_cast<const QTreeView*>(view))
        wraps = tree->wordWrap();
    const QModelIndex root = view->rootIndex();
    // Only the rows and columns directly under the root index are visited.
    for (int row = 0; row < model->rowCount(root); ++row) {
        for (int column = 0; column < model->columnCount(root); ++column) {
            const QModelIndex index = model->index(row, column, root);
            const QString text = index.data(Qt::DisplayRole).toString();
            const QRect cell = view->visualRect(index);
            // Empty cells, cells without a valid rectangle and cells scrolled out of the viewport
            // are skipped.
            if (text.isEmpty() || !cell.isValid() || !cell.intersects(port->rect()))
                continue;
            QStyleOptionViewItem option;
            option.initFrom(port);
            option.widget = view;
            option.index = index;
            option.rect = cell;
            option.font = view->font();
            const QVariant font = index.data(Qt::FontRole);
            if (font.isValid())
                option.font = qvariant_cast<QFont>(font).resolve(option.font);
            option.fontMetrics = QFontMetrics(option.font);
            const QVariant align = index.data(Qt::TextAlignmentRole);
            option.displayAlignment =
                align.isValid() ? Qt::Alignment(align.toInt()) : Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter);
            option.text = text;
            option.features = QStyleOptionViewItem::HasDisplay;
            if (wraps)
                option.features |= QStyleOptionViewItem::WrapText;
            if (index.data(Qt::CheckStateRole).isValid())
                option.features |= QStyleOptionViewItem::HasCheckIndicator;
            if (index.data(Qt::DecorationRole).isValid()) {
                option.features |= QStyleOptionViewItem::HasDecoration;
                // With no valid icon size on the view, the decoration is sized 16x16.
                option.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(16, 16);
            }
            // The style removes room for decoration, check box and item padding from the cell to
            // give the text rectangle.
            QRect box = view->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, view);
            // The margin the delegate keeps on either side of the text.
            const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
            // Example: a focus frame margin of 2 gives 3 px off each side, so a 100 px text box
            // becomes 94.
            box.adjust(margin, 0, -margin, 0);
            box.translate(offset);
            const int flags = int(option.displayAlignment) | (wraps ? int(Qt::TextWordWrap) : 0);
            items.append({QStringLiteral("cell %1,%2").arg(row).arg(column), option.font, box, flags, text});
        }
    }
}

// Where a widget shows something of its own, in its parent's coordinates:
// a label or a check box its text (and indicator), a picture its
// contents, a button, field, list, slider or bar its whole rectangle. Empty
// for plain containers, which show nothing of their own: text over them is
// only over their background.
QRectF shownArea(const QWidget* w)
{
    QRectF area;
    // Only laid-out items contribute ink; already-measured (flags -1) items have no box and are
    // skipped.
    const auto addInk = [&area](const QVector<Item>& items) {
        for (const Item& item : items) {
            if (item.flags < 0)
                continue;
            const fittext::Ink ink = fittext::layOut(item.font, QRectF(item.box), item.flags, item.text);
            if (ink.any)
                area = area.united(ink.rect);
        }
    };
    if (auto* label = qobject_cast<const QLabel*>(w)) {
        const bool rich = label->textFormat() == Qt::RichText
                          || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
        // A picture or rich text counts with its whole contents rectangle, since its ink is not
        // laid out here.
        if (!label->pixmap(Qt::ReturnByValue).isNull() || rich) {
            area = QRectF(label->contentsRect());
        } else {
            QVector<Item> items;
            labelItems(label, items);
            addInk(items);
        }
    } else if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w)) {
        const auto* button = static_cast<const QAbstractButton*>(w);
        const QStyleOptionButton opt = buttonOption(button);
        const bool check = qobject_cast<const QCheckBox*>(w) != nullptr;
        // A check box or radio button shows its indicator as well as the ink of its text.
        area = QRectF(button->style()->subElementRect(
            check ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator, &opt, button));
        QVector<Item> items;
        buttonItems(button, items);
        addInk(items);
    } else if (qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w)
               || qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractScrollArea*>(w)
               || qobject_cast<const QAbstractSlider*>(w) || qobject_cast<const QAbstractSpinBox*>(w)
               || qobject_cast<const QProgressBar*>(w)) {
        // These widgets draw their own frame or background, so their whole rectangle counts as
        // shown.
        area = QRectF(w->rect());
    }
    // The area is moved into the parent's coordinates, where siblings and children are compared;
    // an area with no size stays unmoved.
    return area.isNull() ? area : area.translated(w->pos());
}

// The widget that `ink` (in `owner`'s coordinates) runs into: for a text a
// widget paints itself, one of its own visible children (a message running
// into its box's button); for a widget's own text, one of its visible
// siblings. Empty when none.
QString runsInto(const QWidget* owner, QRectF ink, bool painted)
{
    QList<QWidget*> others;
    if (painted) {
        // Painted text is in the owner's coordinates, the same coordinates its direct children's
        // shown areas are in.
        others = owner->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    } else {
        const QWidget* parent = owner->parentWidget();
        // A window or a parentless widget has no siblings to run into.
        if (!parent || owner->isWindow())
            return QString();
        others = parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        // The widget's own text is compared with siblings, so its ink moves into the parent's
        // coordinates.
        ink.translate(owner->pos());
    }
    for (const QWidget* other : qAsConst(others)) {
        // The widget itself, separate windows and explicitly hidden widgets are not neighbours.
        if (other == owner || other->isWindow() || other->isHidden())
            continue;
        const QRectF shared = ink.intersected(shownArea(other));
        // The overlap must pass kSlack in both width and height, and only the first neighbour hit
        // is reported, in child order.
        if (shared.width() > kSlack && shared.height() > kSlack)
            return QStringLiteral("ink runs %1x%2 px into %3 at (%4, %5)")
                .arg(px(shared.width()))
                .arg(px(shared.height()))
                .arg(widgetName(other))
                .arg(other->x())
                .arg(other->y());
    }
    return QString();
}

QString failureLine(int lan, const QString& where, const QString& text, const QString& why)
{
    // Example: "[Russian] QDialog/QLabel#title: "…": drawn at 9 px, below the readable 10 px".
    return QStringLiteral("[%1] %2: %3: %4").arg(languageName(lan), where, quoted(text), why);
}

}  // namespace

QString languageName(int lan)
{
    // An index outside the table is named by its number instead, e.g. "language 9".
    if (lan < 0 || lan >= int(sizeof(kLanguageNames) / sizeof(kLanguageNames[0])))
        return QStringLiteral("language %1").arg(lan);
    return QLatin1String(kLanguageNames[lan]);
}

QString textOverflow(const QFont& font, const QRect& box, int flags, const QString& text)
{
    // A freely painted box is both the layout box and the visible part.
    return overflowIn(font, box, box, flags, text);
}

QString lineOverflow(const QFont& font, QPoint baseline, int right, const QString& text)
{
    // Laid out from the left edge at the top of a box whose first baseline
    // lies at `baseline`.
    const QFontMetricsF metrics(font);
    // The box's top is one ascent above the baseline, and its huge size keeps the layout on one
    // line and never clipped.
    const QRectF box(baseline.x(), baseline.y() - metrics.ascent(), 1e6, 1e6);
    const fittext::Ink ink = fittext::layOut(font, box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    if (!ink.any)
        return QString();
    // Example: baseline x 10, right 100, ink from 9.5 to 101.5 gives over 1.5, which is above
    // kSlack, and fails; before is 0.5 and would pass.
    const qreal over = ink.rect.right() - right;
    const qreal before = baseline.x() - ink.rect.left();
    if (over <= kSlack && before <= kSlack)
        return QString();
    return QStringLiteral("ink from x %1 to %2 px, room from x %3 to %4")
        .arg(px(ink.rect.left()))
        .arg(px(ink.rect.right()))
        .arg(baseline.x())
        .arg(right);
}

QString checkPaintedText(int lan, const QString& where, const QFont& font, const QRect& box, int flags,
                         const QString& text)
{
    // The size check comes first, so a text reports one reason and is measured only when readable.
    QString why = tooSmall(font, text);
    if (why.isEmpty())
        why = textOverflow(font, box, flags, text);
    return why.isEmpty() ? QString() : failureLine(lan, where, text, why);
}

QString checkPaintedLine(int lan, const QString& where, const QFont& font, QPoint baseline, int right,
                         const QString& text)
{
    QString why = tooSmall(font, text);
    if (why.isEmpty())
        why = lineOverflow(font, baseline, right, text);
    return why.isEmpty() ? QString() : failureLine(lan, where, text, why);
}

QStringList checkTextFit(QWidget* root, int lan, const PaintedTexts& painted)
{
    // The root comes first, followed by all its descendants in the order findChildren returns
    // them.
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    QStringList faults;
    for (QWidget* w : widgets) {
        // Visibility is judged relative to the root, so a screen can be checked before it is
        // shown.
        if (w != root && !w->isVisibleTo(root))
            continue;
        // The root itself is skipped only when it was explicitly hidden inside a parent; an
        // unshown top-level root is still checked.
        if (w == root && w->isHidden() && w->parentWidget())
            continue;
        // Polishing applies style and style-sheet fonts, margins and padding before anything is
        // measured.
        w->ensurePolished();
        // Measured where a shown widget has its children, even before it
        // was shown.
        if (QLayout* layout = w->layout())
            layout->activate();
        const QString path = widgetPath(w, root);
        QVector<Item> items;
        // The first matching kind wins, so a widget contributes items from at most one of these
        // helpers.
        if (auto* label = qobject_cast<QLabel*>(w))
            labelItems(label, items);
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            buttonItems(button, items);
        else if (auto* combo = qobject_cast<QComboBox*>(w))
            comboItems(combo, items);
        else if (auto* edit = qobject_cast<QLineEdit*>(w))
            lineEditItems(edit, items);
        else if (auto* view = qobject_cast<QAbstractItemView*>(w))
            itemViewItems(view, items);
        // Items before this index are the widget's own text and are checked against siblings;
        // those after it are painted and are checked against the widget's children.
        const int ownItems = items.size();
        if (painted) {
            const QVector<PaintedText> own = painted(w);
            for (const PaintedText& p : own)
                items.append({p.what, p.font, p.box, p.flags, p.text});
        }
        for (int i = 0; i < items.size(); ++i) {
            const Item& item = items.at(i);
            const QString where = item.what.isEmpty() ? path : path + QLatin1Char(' ') + item.what;
            if (item.flags < 0) {  // measured already: `what` says why
                faults << failureLine(lan, path, item.text, item.what);
                continue;
            }
            // Readable, nothing shows outside the widget, whatever box the
            // text is laid out in, and nothing runs into a widget beside it.
            QString why = tooSmall(item.font, item.text);
            if (why.isEmpty())
                why = overflowIn(item.font, item.box, item.box.intersected(w->rect()), item.flags, item.text);
            if (why.isEmpty()) {
                const fittext::Ink ink = fittext::layOut(item.font, QRectF(item.box), item.flags, item.text);
                if (ink.any)
                    why = runsInto(w, ink.rect, i >= ownItems);
            }
            if (!why.isEmpty())
                faults << failureLine(lan, where, item.text, why);
        }
    }
    return faults;
}

QString missingGlyphs(const QFont& font, const QString& text)
{
    // The raw font is the face the font resolves to, so a character the fallback face lacks is
    // missing even if another installed font has it.
    const QRawFont raw = QRawFont::fromFont(font);
    QString missing;
    const QVector<uint> codes = text.toUcs4();
    for (uint code : codes) {
        if (QChar::isSpace(code) || QChar::category(code) == QChar::Other_Control)
            continue;
        // When no raw font can be made, every non-blank character is missing; repeats are listed
        // as often as they occur.
        if (!raw.isValid() || !raw.supportsCharacter(code))
            missing += QString::fromUcs4(&code, 1);
    }
    return missing;
}

}  // namespace qntest
