#pragma once
// Writing documents to their files: the one save routine, the questions asked
// before a save, Save As, and the chain that saves several documents in turn.

#include <deque>
#include <filesystem>
#include <functional>

#include "base/gobject.h"
#include "base/result.h"
#include "text/editorconfig.h"
#include "ui/window/main_window.h"
#include "ui/window/tabs.h"

namespace tessarin::ui {

class WindowShell;

// Called once with true when the save (or every save of a chain) happened.
using SaveDone = std::function<void(bool saved)>;

// Saves the view's text to `path` and makes that path the document's file.
// On failure nothing of the document changes and it stays modified.
// `looked_up` are the EditorConfig properties of `path` when the caller has
// them; without them a new name, or a document whose properties have not
// arrived, waits for its lookup up to the deadline.
base::Status save_document(TabView* tabs, TessarinEditorView* view, const std::filesystem::path& path,
                           const std::optional<text::EditorConfigProperties>& looked_up = std::nullopt);

// save_document, telling the user about a failure ("Could not save “{}”").
bool save_view(TabView* tabs, TessarinEditorView* view, const std::filesystem::path& path,
               const std::optional<text::EditorConfigProperties>& looked_up = std::nullopt);

// save_view once the EditorConfig properties the save needs are read: at
// once when the document keeps its name and has them, else when the lookup
// answers, or without them once the lookups' deadline passed first (a later
// answer then gives the document its indentation). The main loop never
// waits for the lookup.
void save_view_when_ready(TabView* tabs, TessarinEditorView* view, const std::filesystem::path& path,
                          SaveDone done = {});

// The Save As dialog for the view; its choice is saved with save_view_when_ready.
void show_save_as_dialog(TabView* tabs, TessarinEditorView* view, SaveDone done = {});

// save_view_when_ready to the recorded path, or the Save As dialog without one.
void save_or_save_as(TabView* tabs, TessarinEditorView* view, SaveDone done = {});

// Asks "Save “{}” anyway?" for a document whose text was altered when it was
// decoded, then goes on with save_or_save_as.
void confirm_save_despite_warning(TabView* tabs, TessarinEditorView* view, SaveDone done = {});

// Saves the views one after another, each after its own questions and
// dialog; `done` gets false as soon as one is not saved, and the rest are
// left untouched.
void confirm_overwrite_changed_file(TabView* tabs, std::deque<base::Ref<TessarinEditorView>> queue,
                                    SaveDone done);

// The handlers of win.save-file and win.save-file-as.
void save_current_document(MainWindow* window);
void save_current_document_as(MainWindow* window);
// Binds `win.save-file` and `win.save-file-as` to those two.
void attach_saving_actions(WindowShell& shell);

// One auto-save pass over the modified documents that have a file; never
// brings back a file that was deleted or overwrites one changed by another
// program. A failure leaves the document modified and shows its banner.
// The timer's rounds pass over a document whose EditorConfig answer is still
// on its way; a command about to read the files waits for it instead.
enum class PendingProperties { Skip, Wait };
void auto_save_documents(TabView* tabs, PendingProperties pending = PendingProperties::Skip);

// Replaces the window's auto-save timer after reading the settings anew: every
// auto_save_interval seconds (never less than 5) while auto_save is on. The
// timer holds the window weakly and ends with it.
void restart_auto_save_timer(MainWindow* window);
// The same with settings already read.
void restart_auto_save_timer(MainWindow* window, const config::Settings& settings);
// Removes the window's auto-save timer, if any.
void stop_auto_save_timer(MainWindow* window);
// Whether the window's auto-save timer is running.
bool auto_save_timer_running(MainWindow* window);

}  // namespace tessarin::ui
