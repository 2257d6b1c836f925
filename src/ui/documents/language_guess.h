#pragma once
// The language a file is shown in when nobody chose one: GtkSourceView's
// guess from the file's name, with Python 3 preferred where both Python
// definitions claim the name.

#include <gtksourceview/gtksource.h>

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace tessarin::ui {

// Whether a script's first line ("#!/usr/bin/env python2.7") names a
// Python 2 interpreter.
bool names_python2(std::string_view first_line);

// How much of a text's start guess_language looks at.
inline constexpr size_t GUESS_TEXT_BYTES = 1024;

// The language of the default language manager for `path`, from its name
// alone; none when the name says nothing. Where GtkSourceView answers with
// its Python 2 definition ("python") for a name that the Python 3 one
// ("python3") claims as well, such as *.py, the answer is "python3" unless
// the first line of `text` (the document's text or its start) names a
// Python 2 interpreter.
GtkSourceLanguage* guess_language(const std::filesystem::path& path, std::string_view text);

}  // namespace tessarin::ui
