#pragma once

// The texts the kit's own widgets paint (slider caption and value, message
// and question boxes), for checkTextFit. Only for tests that link the widgets
// library.

#include <QtCore/QVector>
#include <QtWidgets/QWidget>

#include "dialog.h"
#include "slider.h"
#include "textfit.h"

namespace qntest {

inline QVector<PaintedText> kitPaintedTexts(const QWidget* widget)
{
    QVector<PaintedText> texts;
    if (auto* slider = qobject_cast<const Slider*>(widget)) {
        texts.append({QStringLiteral("caption"), slider->textFont(), slider->captionRect(),
                      Qt::AlignLeft | Qt::AlignVCenter, slider->objectName()});
        texts.append({QStringLiteral("value"), slider->textFont(), slider->valueRect(), Qt::AlignCenter,
                      QString::number(slider->value())});
    } else if (auto* message = qobject_cast<const WarnBox*>(widget)) {
        texts.append({QStringLiteral("message"), message->textFont(), message->textRect(), message->textFlags(),
                      message->text()});
    } else if (auto* question = qobject_cast<const ChooseBox*>(widget)) {
        if (!question->textRect().isNull())
            texts.append({QStringLiteral("question"), question->textFont(), question->textRect(),
                          question->textFlags(), question->text()});
    }
    return texts;
}

}  // namespace qntest
