#pragma once
// Offers back, in the first window of a run, the old content of files whose
// save in place an earlier run never finished (killed, a power cut): such a
// file may be incomplete while its backup copy sits in the backup folder.

#include <functional>

#include "text/safe_save.h"
#include "ui/widgets/dialogs.h"
#include "ui/window/main_window.h"

namespace tessarin::ui {

// The question about one unfinished save, naming the file and its copy.
// Buttons "Decide Later" (also Escape: everything stays for the next run),
// "Keep the File As It Is" (the copy goes) and "Put the Old Content Back"
// (Enter).
Alert unfinished_save_alert(const text::UnfinishedSave& save);

// Acts on the answer to unfinished_save_alert; `done` runs afterwards on
// the main thread (putting the content back runs on a worker).
void on_unfinished_save_answer(MainWindow* window, const text::UnfinishedSave& save, int answer,
                               std::function<void()> done = {});

// Asks about each unfinished save in the backup folders, one after another.
// Does nothing unless the window is the application's only window.
void offer_unfinished_saves(MainWindow* window);

}  // namespace tessarin::ui
