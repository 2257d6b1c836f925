#pragma once
// Remote documents (sftp, ftp, smb, dav and whatever else GIO reaches through
// GVfs) are edited through a local copy in the cache folder. Opening a
// location mounts it and downloads the file; every save of the copy sends it
// back, guarded by the entity tag the server gave for the version last
// downloaded or sent, so a change made on the server meanwhile is never
// overwritten without the user's word.
//
// Everything here runs on the GTK main thread but sending, which runs on a
// worker; the rest of the network work is GIO asynchronous calls, and each
// pending operation holds its window or view weakly.
//
// A location may carry a password ("sftp://user:secret@host/..."). It is
// handed to GIO for the mount and nowhere else: what is stored, logged or
// shown is the location without it.

#include <gtk/gtk.h>

#include <filesystem>
#include <optional>
#include <string>

#include "ui/remote/remote_documents.h"

typedef struct _TessarinMainWindow TessarinMainWindow;
typedef struct _TessarinEditorView TessarinEditorView;

namespace tessarin::ui {

// The record of a copy shown in the widget's window, from its
// application's services; none outside a window of such an application.
std::optional<RemoteDocument> remote_document(GtkWidget* widget, const std::filesystem::path& copy);

// Opens a location in the window: a local one through open_path, a remote
// file through its copy in a new tab, a remote folder through a file dialog.
// Returns at once; failures are shown in an "Open Location" dialog.
void open_location(TessarinMainWindow* window, const std::string& location);

// Sends the copy's bytes on disk to its location, with the record's entity
// tag unless `force`; the record comes from the services of the view's
// window. The outcome shows on the view: a banner when the server changed
// meanwhile or the send failed (the buffer is then marked modified), the
// status "Sent {}" to the documents' listeners otherwise.
void send_to_server(TessarinEditorView* view, const std::filesystem::path& copy, bool force,
                    const RemoteDocument& document);

// Replaces the view's copy with the server's version and reloads it.
void use_server_version(TessarinEditorView* view);

}  // namespace tessarin::ui
