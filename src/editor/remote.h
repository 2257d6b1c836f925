#pragma once
// Remote documents edited through local copies come with the remote-documents
// work; this holds the status hook through which they report.

#include <functional>
#include <string>

namespace tessarin::editor {

// Per-thread: remote operations report progress and results through it. The
// window built last fills it; while empty a message goes nowhere.
std::function<void(const std::string&)>& remote_status_hook();

}  // namespace tessarin::editor

typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::editor {

// Opens a remote address through a local copy. Not built yet: the request is
// only logged.
void open_location(TessarinMainWindow* window, const std::string& uri);

}  // namespace tessarin::editor
