/*
 * Swaps the global parameter pointers `gpWPara` and `gpWParaBak` for the fixture's own `live` and
 * `bak` sets during each test, and gives panels a fixed 1920x1080 top-level window as parent.
 * `screenFailures` collects text-fit faults from `checkTextFit`, with an `IOWidget` root's title
 * added to the painted texts, plus glyph faults. It then appends, for each combo visible under the
 * root, what `dropDownFailures` finds with the combo's list opened for real. Everything comes back
 * as one newline-joined string, empty when nothing is wrong. `SetUp` must run before `makePanel`,
 * which parents the panel to `window`.
 */
#include "customiotest.h"

#include <QtTest/QTest>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>

#include "globals.h"
#include "iowidget.h"
#include "kittextfit.h"
#include "textfit.h"

namespace qntest {

void CustomIOTest::SetUp()
{
    // The base fixture is set up first and torn down last, so the globals are swapped only while
    // the kit's state exists.
    KitScreenTest::SetUp();
    // The previous pointers are kept so `TearDown` can put them back; otherwise later code would
    // keep pointers into this destroyed fixture.
    _oldLive = gpWPara;
    _oldBak = gpWParaBak;
    gpWPara = &live;
    gpWParaBak = &bak;
    newWindow();
}

void CustomIOTest::newWindow()
{
    window = std::make_unique<QWidget>();
    window->resize(1920, 1080);
}

void CustomIOTest::TearDown()
{
    // Restored before the window goes, in reverse order of `SetUp`.
    gpWPara = _oldLive;
    gpWParaBak = _oldBak;
    window.reset();
    KitScreenTest::TearDown();
}

std::unique_ptr<IOWidget> CustomIOTest::makePanel(SettingsScreenApi* hooks)
{
    // The panel is parented to `window` while the caller holds it through the returned
    // `unique_ptr`; `hooks` is passed on as given.
    return std::make_unique<IOWidget>(window.get(), hooks);
}

QStringList CustomIOTest::dropDownFailures(QComboBox* combo, const QString& where)
{
    QStringList faults;
    // The popup is really shown so the view has real geometry to measure; if it never gets
    // exposed, a single fault is returned at once.
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    if (!QTest::qWaitForWindowExposed(view->window())) {
        faults << QStringLiteral("[%1] %2: the list did not open").arg(languageName(gLan), where);
        return faults;
    }
    QAbstractItemDelegate* delegate = view->itemDelegate();
    for (int i = 0; i < combo->count(); ++i) {
        // The index uses the combo's model column and the view's root index, so it addresses the
        // same row the combo displays.
        const QModelIndex index = view->model()->index(i, combo->modelColumn(), view->rootIndex());
        // The row runs across the list, whatever the item asks for.
        const QRect item = view->visualRect(index);
        // Example: an item at x=2 in a viewport 300 px wide gets a row 298 px wide.
        const QRect row(item.x(), item.y(), view->viewport()->width() - item.x(), item.height());
        // The option is set up as a plain left-aligned text item in the view's font, so the
        // delegate's size hint measures only that text.
        QStyleOptionViewItem option;
        option.initFrom(view);
        option.font = view->font();
        option.rect = row;
        option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        option.features = QStyleOptionViewItem::HasDisplay;
        option.text = combo->itemText(i);
        // What the list's own delegate says the item needs, against the row
        // the list gives it; and the text itself against that row.
        const QSize needed = delegate->sizeHint(option, index);
        // The text is checked against the row less 3 px on each side, e.g. 298 px becomes 292 px;
        // an empty `why` means it fits.
        const QString why = textOverflow(view->font(), row.adjusted(3, 0, -3, 0), Qt::AlignLeft | Qt::AlignVCenter,
                                         combo->itemText(i));
        // Either failure yields one combined line, not two.
        if (needed.width() > row.width() || !why.isEmpty()) {
            faults << QStringLiteral("[%1] %2 drop-down item %3: \"%4\": needs %5 px, row %6 px %7")
                          .arg(languageName(gLan), where)
                          .arg(i)
                          .arg(combo->itemText(i))
                          .arg(needed.width())
                          .arg(row.width())
                          .arg(why);
        }
        // Missing glyphs are checked on their own, so one item can report both a fit fault and a
        // glyph fault.
        const QString missing = missingGlyphs(view->font(), combo->itemText(i));
        if (!missing.isEmpty())
            faults << QStringLiteral("[%1] %2 drop-down item %3: \"%4\" has no glyph for %5")
                          .arg(languageName(gLan), where)
                          .arg(i)
                          .arg(combo->itemText(i), missing);
    }
    // Closing the popup and handling events clears it before the next combo opens its own.
    combo->hidePopup();
    QApplication::processEvents();
    return faults;
}

QString CustomIOTest::screenFailures(QWidget* root)
{
    // Adds the panel's title as a painted text with its own font, rect and alignment to what the
    // kit finds.
    const auto painted = [](const QWidget* w) {
        QVector<PaintedText> texts = kitPaintedTexts(w);
        if (auto* panel = qobject_cast<const IOWidget*>(w))
            texts.append({QStringLiteral("title"), panel->titleFont(), panel->titleRect(),
                          Qt::AlignLeft | Qt::AlignVCenter, panel->titleText()});
        return texts;
    };
    QStringList faults = checkTextFit(root, gLan, painted);
    faults << textsWithoutGlyphs(root);
    // Only a root that is itself an `IOWidget` has its title glyphs checked here.
    if (auto* panel = qobject_cast<IOWidget*>(root)) {
        const QString missing = missingGlyphs(panel->titleFont(), panel->titleText());
        if (!missing.isEmpty())
            faults << QStringLiteral("title: %1 (%2)").arg(panel->titleText(), missing);
    }
    const QList<QComboBox*> combos = root->findChildren<QComboBox*>();
    for (QComboBox* combo : combos) {
        // `isVisibleTo(root)` judges visibility relative to `root`, so combos count even when
        // `root` itself is not on screen.
        if (!combo->isVisibleTo(root))
            continue;
        // Parent class, combo class and position in root coordinates tell apart the combos in the
        // fault lines.
        const QString where = QStringLiteral("%1 %2 at (%3, %4)")
                                  .arg(QLatin1String(combo->parentWidget()->metaObject()->className()))
                                  .arg(QLatin1String(combo->metaObject()->className()))
                                  .arg(combo->mapTo(root, QPoint()).x())
                                  .arg(combo->mapTo(root, QPoint()).y());
        faults << dropDownFailures(combo, where);
        for (int i = 0; i < combo->count(); ++i) {
            // Trimmed first, so an item of only spaces counts as having no text.
            if (combo->itemText(i).trimmed().isEmpty())
                faults << QStringLiteral("[%1] %2 item %3 has no text").arg(languageName(gLan), where).arg(i);
        }
    }
    return faults.join(QLatin1Char('\n'));
}

}  // namespace qntest
