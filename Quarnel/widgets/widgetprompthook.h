#pragma once

#include <functional>

#include "prompthook.h"

// The prompt hook of the running station: logic code's messages and questions
// appear in the shared boxes (gpWarnBox, gpChooseBox) or, while those are busy
// or not made yet, in boxes made for the occasion. Start-up installs it.
// Requests from other threads are shown on the GUI thread.
class WidgetPromptHook : public PromptHook
{
public:
    using Handler = std::function<PromptAnswer(const PromptRequest&)>;

    PromptAnswer prompt(const PromptRequest& request) override;
    bool showsBoxes() const override { return true; }

    // Selection and file choosers come with the kit's list and folder dialogs;
    // until one is registered such a request is answered as cancelled.
    void setHandler(PromptKind kind, Handler handler);

    // The station's file chooser, for PromptKind::File: a list-view file
    // dialog on the main window titled `title`, name filter `text`, with the
    // folders of `choices` (the sticks) as places and opening on the first.
    // Answers 1 with the first chosen file, 0 when cancelled.
    static PromptAnswer chooseFile(const PromptRequest& request);

private:
    PromptAnswer showOnGuiThread(const PromptRequest& request);

    Handler _handlers[4];
};
