/*
 * Sends prompts from logic code to widget boxes, always on the GUI thread. prompt() shows the
 * request at once when called on the GUI thread or with no application object; from another thread
 * it queues a non-modal request and returns at once, or blocks until a modal one is answered.
 * showOnGuiThread handles messages and questions itself and passes selection and file requests to
 * a handler registered per kind.
 */
#include "widgetprompthook.h"

#include <algorithm>

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMetaObject>
#include <QtCore/QThread>
#include <QtCore/QUrl>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QSplitter>

#include "dialog.h"
#include "globals.h"
#include "kitglobals.h"
#include "kitwindowapi.h"

Q_LOGGING_CATEGORY(lcPrompt, "quarnel.widgets.prompt")

namespace {

// Beside a place's name in the file chooser: its icon and the margins.
constexpr int kPlaceRoom = 100;

QWidget* mainWidget()
{
    KitWindowApi* window = KitWindowApi::instance();
    return window ? window->widget() : nullptr;
}

template <class Box>
void deleteWhenDone(Box* box)
{
    // Boxes made for a single prompt delete themselves once closed; the shared boxes are never
    // passed here, so they persist.
    QObject::connect(box, &QDialog::finished, box, &QObject::deleteLater);
}

PromptAnswer showMessage(const PromptRequest& request)
{
    WarnBox* box = gpWarnBox;
    // A non-modal message reuses the shared box even while it is showing, which replaces its text;
    // a modal one gets its own box instead.
    const bool own = !box || (request.modal && box->isVisible());
    if (own) {
        box = new WarnBox(mainWidget());
        deleteWhenDone(box);
    }
    box->setText(request.text);
    if (!request.modal) {
        box->show();
        box->raise();
        box->update();
        return PromptAnswer{};
    }
    return PromptAnswer{box->exec(), QString()};
}

PromptAnswer askQuestion(const PromptRequest& request)
{
    ChooseBox* box = gpChooseBox;
    // Unlike messages, a question gets a fresh box whenever the shared one is showing, modal or
    // not.
    if (!box || box->isVisible()) {
        box = new ChooseBox(mainWidget(), WarnBox::kWidth, WarnBox::kHeight);
        deleteWhenDone(box);
    }
    box->setText(request.text);
    if (!request.modal) {
        box->show();
        box->raise();
        return PromptAnswer{};
    }
    return PromptAnswer{box->exec(), QString()};
}

int kindIndex(PromptKind kind)
{
    // The kind's underlying value is the index into _handlers.
    return static_cast<int>(kind);
}

}  // namespace

void WidgetPromptHook::setHandler(PromptKind kind, Handler handler)
{
    _handlers[kindIndex(kind)] = std::move(handler);
}

PromptAnswer WidgetPromptHook::chooseFile(const PromptRequest& request)
{
    QFileDialog dialog(mainWidget(), request.title, QStringLiteral("../../ProjectData/"));
    QList<QUrl> places;
    for (const QString& folder : request.choices)
        places << QUrl::fromLocalFile(folder);
    dialog.setSidebarUrls(places);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setViewMode(QFileDialog::List);
    dialog.resize(gShowW - 50, gShowH - 100);
    if (!request.text.isEmpty())
        dialog.setNameFilter(request.text);
    if (!request.choices.isEmpty())
        dialog.setDirectory(request.choices.first());
    QFont font = dialog.font();
    // Displays up to 800 pixels wide get 20-pixel text, wider ones 30.
    font.setPixelSize(gShowW < 801 ? 20 : 30);
    dialog.setFont(font);
    // The splitter leaves the places a sliver: their names must show whole.
    if (auto* splitter = dialog.findChild<QSplitter*>(QStringLiteral("splitter"))) {
        const QFontMetrics metrics(font);
        int widest = 0;
        for (const QString& folder : request.choices)
            widest = std::max(widest, metrics.horizontalAdvance(QFileInfo(folder).fileName()));
        // For example, a widest place name of 140 pixels gives the places pane 240; std::max keeps
        // the list's share from going negative in a narrow dialog.
        const int places = widest + kPlaceRoom;
        splitter->setSizes({places, std::max(0, dialog.width() - places)});
    }

    PromptAnswer answer;
    // A rejected dialog, or one accepted with no file, leaves the answer default-constructed.
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        answer.result = 1;
        answer.answerText = dialog.selectedFiles().first();
    }
    return answer;
}

PromptAnswer WidgetPromptHook::prompt(const PromptRequest& request)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return showOnGuiThread(request);

    // Widgets live on the GUI thread only.
    if (!request.modal) {
        // The request is copied because the caller returns before the call runs; the hook must
        // still exist when it does.
        QMetaObject::invokeMethod(app, [this, request] { showOnGuiThread(request); },
                                  Qt::QueuedConnection);
        return PromptAnswer{};
    }
    PromptAnswer answer;
    // Capturing answer by reference is sound only because the blocking connection makes this
    // thread wait until the lambda has run.
    QMetaObject::invokeMethod(app, [this, request, &answer] { answer = showOnGuiThread(request); },
                              Qt::BlockingQueuedConnection);
    return answer;
}

PromptAnswer WidgetPromptHook::showOnGuiThread(const PromptRequest& request)
{
    switch (request.kind) {
    case PromptKind::Message:
        return showMessage(request);
    case PromptKind::Question:
        return askQuestion(request);
    case PromptKind::Selection:
    case PromptKind::File:
        break;
    }
    if (const Handler& handler = _handlers[kindIndex(request.kind)])
        return handler(request);
    qCWarning(lcPrompt) << "No chooser for" << request.text << "; answered as cancelled";
    PromptAnswer cancelled;
    // An unhandled Selection answers -1, an unhandled File answers 0.
    cancelled.result = request.kind == PromptKind::Selection ? -1 : 0;
    return cancelled;
}
