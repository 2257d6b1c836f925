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
