#include "fittext.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QRegularExpression>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGlyphRun>
#include <QtGui/QRawFont>
#include <QtGui/QTextLayout>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOption>

namespace fittext {

namespace {

// Room kept free on the right of a combo or check box caption: glyph boxes
// are rounded outwards.
constexpr qreal kSideRoom = 2.0;
constexpr int kMinPixels = 8;
// What a list row keeps beside its text: the delegate's margins and frame.
constexpr int kListTextMargins = 24;

// The text as Qt's text drawing sees it: a carriage return is a blank, a line
// feed breaks the line (a blank on a single line), mnemonic marks vanish.
QString prepared(QString text, int flags)
{
    if (flags & (Qt::TextShowMnemonic | Qt::TextHideMnemonic)) {
        QString plain;
        for (int i = 0; i < text.size(); ++i) {
            if (text[i] == QLatin1Char('&') && i + 1 < text.size())
                ++i;  // "&&" is one ampersand, "&x" marks x
            plain += text[i];
        }
        text = plain;
    }
    const bool single = flags & Qt::TextSingleLine;
    for (QChar& c : text) {
        if (c == QLatin1Char('\r') || (single && c == QLatin1Char('\n')))
            c = QLatin1Char(' ');
        else if (c == QLatin1Char('\n'))
            c = QChar::LineSeparator;
    }
    return text;
}

// Scripts written without blanks, whose lines may break between any two
// characters; other words are never split.
bool breaksAnywhere(QChar c)
{
    switch (c.script()) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Hangul:
        return true;
    default:
        return false;
    }
}

qreal lineAdvance(const QFont& font, const QString& line)
{
    return QFontMetricsF(font).horizontalAdvance(line);
}

QFont pixelFont(QFont font, int pixels)
{
    font.setPixelSize(pixels);
    return font;
}

// One line, left-aligned and vertically centred in `room`, with kSideRoom
// spare on the right.
bool fitsOneLine(const QFont& font, const QString& text, const QRect& room)
{
    if (text.isEmpty())
        return true;
    const QFontMetricsF metrics(font);
    const QRectF ink = metrics.tightBoundingRect(text);
    const qreal left = std::min<qreal>(0, ink.left());
    const qreal right = std::max(metrics.horizontalAdvance(text), ink.right());
    if (right - left > room.width() - kSideRoom)
        return false;
    // Vertically centred as Qt centres one line: by ascent plus descent.
    const qreal lineTop = (room.height() - (metrics.ascent() + metrics.descent())) / 2;
    const qreal top = lineTop + metrics.ascent() + ink.top();
    const qreal bottom = lineTop + metrics.ascent() + ink.bottom();
    return top >= 0 && bottom <= room.height();
}

}  // namespace

Ink layOut(const QFont& font, const QRectF& box, int flags, const QString& source)
{
    const QString text = prepared(source, flags);
    const bool wrap = flags & (Qt::TextWordWrap | Qt::TextWrapAnywhere);

    QTextLayout layout(text, font);
    QTextOption option;
    option.setAlignment(Qt::AlignLeft);  // lines are placed below, as Qt does
    if (!wrap)
        option.setWrapMode(QTextOption::ManualWrap);
    else if (flags & Qt::TextWrapAnywhere)
        option.setWrapMode(QTextOption::WrapAnywhere);
    else
        option.setWrapMode(QTextOption::WordWrap);
    // Unwrapped lines keep their trailing blanks in the width they are centred by.
    if (!wrap)
        option.setFlags(QTextOption::IncludeTrailingSpaces);
    layout.setTextOption(option);

    // Line positions as Qt's text drawing places them.
    const QFontMetricsF metrics(font);
    const qreal lineWidth = wrap ? std::max<qreal>(0, box.width()) : qreal(0x01000000);
    qreal height = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(lineWidth);
        height = std::ceil(height + metrics.leading());
        line.setPosition(QPointF(0, height));
        height += line.ascent() + line.descent();
    }
    layout.endLayout();

    qreal yoff = 0;
    if (flags & Qt::AlignBottom)
        yoff = box.height() - height;
    else if (flags & Qt::AlignVCenter)
        yoff = (box.height() - height) / 2;

    Ink ink;
    ink.lines = layout.lineCount();
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        const qreal advance = line.horizontalAdvance();
        qreal xoff = 0;
        if (flags & Qt::AlignRight)
            xoff = box.width() - advance;
        else if (flags & Qt::AlignHCenter)
            xoff = (box.width() - advance) / 2;
        // The glyphs where Qt places them; blanks have no ink.
        QRectF glyphs;
        const QList<QGlyphRun> runs = line.glyphRuns();
        for (const QGlyphRun& run : runs) {
            const QRawFont raw = run.rawFont();
            const QVector<quint32> indexes = run.glyphIndexes();
            const QVector<QPointF> positions = run.positions();
            for (int g = 0; g < indexes.size() && g < positions.size(); ++g) {
                const QRectF one = raw.boundingRect(indexes[g]).translated(positions[g]);
                if (!one.isEmpty())
                    glyphs = glyphs.isNull() ? one : glyphs.united(one);
            }
        }
        if (glyphs.isNull())
            continue;
        const QRectF placed = glyphs.translated(box.x() + xoff, box.y() + yoff);
        ink.rect = ink.any ? ink.rect.united(placed) : placed;
        ink.any = true;
    }
    return ink;
}

bool fits(const QFont& font, const QRect& box, int flags, const QString& text, const QRect& room)
{
    const Ink ink = layOut(font, QRectF(box), flags, text);
    if (!ink.any)
        return true;
    const QRectF inside(room.isNull() ? box : room);
    return ink.rect.left() >= inside.left() && ink.rect.top() >= inside.top() && ink.rect.right() <= inside.right()
           && ink.rect.bottom() <= inside.bottom();
}

QStringList twoLineForms(const QFont& font, const QString& text)
{
    if (text.contains(QLatin1Char('\n')))
        return {};
    QVector<int> cuts;
    const bool blanks = text.trimmed().contains(QLatin1Char(' '));
    for (int i = 1; i < text.size(); ++i) {
        if (blanks) {
            if (text.at(i) == QLatin1Char(' '))
                cuts << i;
        } else if (breaksAnywhere(text.at(i - 1)) && breaksAnywhere(text.at(i))) {
            cuts << i;
        }
    }
    struct Form
    {
        qreal widest;
        QString text;
    };
    QVector<Form> forms;
    for (int cut : cuts) {
        const QString first = text.left(cut).trimmed();
        const QString second = text.mid(cut).trimmed();
        if (first.isEmpty() || second.isEmpty())
            continue;
        forms.append({std::max(lineAdvance(font, first), lineAdvance(font, second)),
                      first + QLatin1Char('\n') + second});
    }
    std::stable_sort(forms.begin(), forms.end(), [](const Form& a, const Form& b) { return a.widest < b.widest; });
    QStringList out;
    for (const Form& form : forms)
        out << form.text;
    return out;
}

Fitted fit(QFont font, const QRect& box, int flags, const QString& text, int minPixelSize, bool mayBreak,
           const QRect& room)
{
    const int start = font.pixelSize() > 0 ? font.pixelSize() : qRound(QFontMetricsF(font).height());
    for (int size = start; size >= minPixelSize; --size) {
        font.setPixelSize(size);
        if (fits(font, box, flags, text, room))
            return {font, text, true};
        if (!mayBreak)
            continue;
        // A break only helps when the longer line fits the width.
        for (const QString& form : twoLineForms(font, text)) {
            if (fits(font, box, flags, form, room))
                return {font, form, true};
        }
    }
    font.setPixelSize(std::max(1, minPixelSize));
    return {font, text, false};
}

QString shortened(const QFont& font, const QRect& box, int flags, const QString& text)
{
    if (fits(font, box, flags, text))
        return text;
    static const QString kEllipsis = QStringLiteral("\u2026");
    // Whole characters only: a surrogate pair or a combining mark goes with
    // the letter it belongs to.
    QString head = text.trimmed();
    while (!head.isEmpty()) {
        int cut = head.size() - 1;
        while (cut > 0 && (head.at(cut).isLowSurrogate() || head.at(cut).isMark()))
            --cut;
        head.truncate(cut);
        const QString candidate = head.trimmed() + kEllipsis;
        if (fits(font, box, flags, candidate))
            return candidate;
    }
    return kEllipsis;
}

int fitPixelSize(QFont font, const QStringList& texts, const QRect& room, int maxPixels)
{
    for (int pixels = maxPixels; pixels > kMinPixels; --pixels) {
        font.setPixelSize(pixels);
        if (std::all_of(texts.begin(), texts.end(), [&](const QString& t) { return fitsOneLine(font, t, room); }))
            return pixels;
    }
    return kMinPixels;
}

QRect comboTextRoom(const QComboBox* combo)
{
    QStyleOptionComboBox opt;
    opt.initFrom(combo);
    opt.editable = combo->isEditable();
    opt.frame = combo->hasFrame();
    opt.subControls = QStyle::SC_All;
    QRect box = combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo);
    // The plain styles keep a pixel on either side of the label.
    if (!combo->style()->inherits("QStyleSheetStyle"))
        box.adjust(1, 0, -1, 0);
    return box;
}

QRect checkBoxTextRoom(const QCheckBox* box)
{
    QStyleOptionButton opt;
    opt.initFrom(box);
    opt.text = box->text();
    opt.icon = box->icon();
    opt.iconSize = box->iconSize();
    return box->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, box);
}

void fitComboFont(QComboBox* combo, int maxPixels)
{
    combo->ensurePolished();
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    const QFont full = pixelFont(combo->font(), maxPixels);
    combo->setFont(pixelFont(full, fitPixelSize(full, texts, comboTextRoom(combo), maxPixels)));
    // The list is where the operator reads the choices: it keeps the full
    // size and grows wider than the box where a language needs it.
    QAbstractItemView* view = combo->view();
    view->setFont(full);
    const QFontMetricsF metrics(full);
    qreal widest = 0;
    for (const QString& t : texts)
        widest = std::max({widest, metrics.horizontalAdvance(t), metrics.tightBoundingRect(t).right()});
    int width = int(std::ceil(widest)) + kListTextMargins;
    if (combo->count() > combo->maxVisibleItems())
        width += view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
    view->setMinimumWidth(std::max(width, combo->width()));
}

void fitButtonCaption(QPushButton* button, const QString& caption, int basePixels, int minPixels, int inset)
{
    static const QRegularExpression size(QStringLiteral("font-size:\\s*\\d+px"));
    const auto withFontSize = [](QString sheet, int pixels) {
        sheet.replace(size, QStringLiteral("font-size:%1px").arg(pixels));
        return sheet;
    };
    const QString sheet = withFontSize(button->styleSheet(), basePixels);
    button->setStyleSheet(sheet);
    button->ensurePolished();
    QFont font = button->font();
    font.setPixelSize(basePixels);

    QStyleOptionButton option;
    option.initFrom(button);
    option.text = caption;
    const QRect box =
        button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).adjusted(inset, 0, -inset, 0);
    const Fitted fitted = fit(font, box, Qt::AlignCenter, caption, minPixels, true);
    if (fitted.font.pixelSize() != basePixels)
        button->setStyleSheet(withFontSize(sheet, fitted.font.pixelSize()));
    button->setText(fitted.text);
}

}  // namespace fittext
