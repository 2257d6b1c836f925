#pragma once
// Copy as Rich Text: the selection, or the whole document without one, on
// the clipboard twice, as HTML for programs that paste formatted text and
// as the plain text it came from. Markdown is converted, HTML and XML go as
// they are, anything else becomes paragraphs.

#include <optional>
#include <string>
#include <string_view>

#include "ui/window/features.h"

typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::ui {

// The HTML put on the clipboard for `text` of a document in the language
// with that id: a UTF-8 declaration, then the body.
std::string rich_text_html(std::string_view text, const std::optional<std::string>& language_id);

// `win.copy-rich-text`. Markdown converts on a worker; the clipboard is
// set when it is done.
void copy_rich_text(TessarinMainWindow* window);

Feature rich_text_copy_feature();

}  // namespace tessarin::ui
