# Generates libraries.h: the source revision and the notice of every library
# the program is linked with, each with its version as found by this
# configure run and the licence texts Debian installs with it. Include this
# after the find_package / pkg_check_modules calls.

find_package(Git QUIET)
set(TESSARIN_REVISION "unknown")
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short HEAD
                  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                  OUTPUT_VARIABLE _rev OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE _rev_status ERROR_QUIET)
  if(_rev_status EQUAL 0 AND _rev)
    set(TESSARIN_REVISION "${_rev}")
  endif()
endif()

# Pango and Cairo come in through GTK; ask for their versions directly.
pkg_check_modules(TESSARIN_NOTICE_PANGO QUIET pango)
pkg_check_modules(TESSARIN_NOTICE_CAIRO QUIET cairo)

# One row per library: name | version variables (first non-empty wins) |
# licence expression | project address | Debian package | shared licence files.
# A library whose version variables are all empty is not linked and is left out.
set(_libraries
  "GTK|GTK_VERSION|LGPL-2.1-or-later|https://www.gtk.org|libgtk-4-dev|LGPL-2.1"
  "GtkSourceView|GTKSOURCE_VERSION|LGPL-2.1-or-later|https://gitlab.gnome.org/GNOME/gtksourceview|libgtksourceview-5-dev|LGPL-2.1"
  "VTE|VTE_VERSION|LGPL-3.0-or-later|https://gitlab.gnome.org/GNOME/vte|libvte-2.91-gtk4-dev|LGPL-3,GPL-3"
  "GLib|GIO_gio-2.0_VERSION,GIO_VERSION|LGPL-2.1-or-later|https://gitlab.gnome.org/GNOME/glib|libglib2.0-dev|LGPL-2.1"
  "Pango|TESSARIN_NOTICE_PANGO_VERSION|LGPL-2.0-or-later|https://pango.gnome.org|libpango1.0-dev|LGPL-2"
  "Cairo|TESSARIN_NOTICE_CAIRO_VERSION|LGPL-2.1-only OR MPL-1.1|https://www.cairographics.org|libcairo2-dev|LGPL-2.1,MPL-1.1"
  "ICU|ICU_icu-uc_VERSION,ICU_VERSION|Unicode-3.0|https://icu.unicode.org|libicu-dev|"
  "uchardet|UCHARDET_VERSION|MPL-1.1 OR GPL-2.0-or-later OR LGPL-2.1-or-later|https://www.freedesktop.org/wiki/Software/uchardet/|libuchardet-dev|MPL-1.1,LGPL-2.1"
  "EditorConfig C Core|EDITORCONFIG_VERSION|BSD-2-Clause|https://editorconfig.org|libeditorconfig-dev|"
  "PCRE2|PCRE2_VERSION|BSD-3-Clause WITH PCRE2-exception|https://www.pcre.org|libpcre2-dev|"
  "libcurl|CURL_VERSION|curl|https://curl.se|libcurl4-openssl-dev|"
  "Nuspell|NUSPELL_VERSION,Nuspell_VERSION|LGPL-3.0-or-later|https://nuspell.github.io|libnuspell-dev|LGPL-3"
  "cmark-gfm|CMARK_GFM_VERSION,cmark-gfm_VERSION,cmark_gfm_VERSION|BSD-2-Clause|https://github.com/github/cmark-gfm|libcmark-gfm-dev|"
  "fmt|fmt_VERSION|MIT|https://fmt.dev|libfmt-dev|"
  "spdlog|spdlog_VERSION|MIT|https://github.com/gabime/spdlog|libspdlog-dev|"
  "expected|tl-expected_VERSION|CC0-1.0|https://github.com/TartanLlama/expected|libexpected-dev|CC0-1.0"
  "toml++|tomlplusplus_VERSION|MIT|https://marzer.github.io/tomlplusplus/|libtomlplusplus-dev|"
  "JSON for Modern C++|nlohmann_json_VERSION|MIT|https://json.nlohmann.me|nlohmann-json3-dev|")

string(REPEAT "-" 72 _rule)
set(_lines "")
set(_mpl "")
set(_texts "")
set(_shared_files "")
foreach(_row IN LISTS _libraries)
  string(REPLACE "|" ";" _fields "${_row}")
  list(GET _fields 0 _name)
  list(GET _fields 1 _vars)
  list(GET _fields 2 _expr)
  list(GET _fields 3 _url)
  list(GET _fields 4 _package)
  list(GET _fields 5 _shared)
  string(REPLACE "," ";" _vars "${_vars}")
  set(_version "")
  foreach(_var IN LISTS _vars)
    if(NOT _version AND DEFINED ${_var} AND NOT "${${_var}}" STREQUAL "")
      set(_version "${${_var}}")
    endif()
  endforeach()
  if(NOT _version)
    continue()
  endif()
  string(APPEND _lines "  ${_name} ${_version}, ${_expr}, ${_url}\n")
  if(_expr MATCHES "MPL-")
    # The exact sources of the build are those of the Debian source package.
    execute_process(COMMAND dpkg-query -W "-f=\${source:Package}/\${source:Version}" ${_package}
                    OUTPUT_VARIABLE _source RESULT_VARIABLE _source_status ERROR_QUIET)
    if(_source_status EQUAL 0 AND _source)
      string(APPEND _mpl "  ${_name} ${_version}: https://sources.debian.org/src/${_source}/\n")
    else()
      string(APPEND _mpl "  ${_name} ${_version}: ${_url}\n")
    endif()
  endif()
  # The package's own copyright file: the authors' notices and terms.
  set(_copyright "/usr/share/doc/${_package}/copyright")
  if(EXISTS "${_copyright}")
    file(READ "${_copyright}" _text)
    string(APPEND _texts "${_rule}\nUsed by: ${_name} (copyright)\n${_rule}\n\n${_text}\n")
  else()
    message(WARNING "No licence notice found for ${_name} at ${_copyright}")
  endif()
  # Full licence texts that the copyright files refer to, shared between libraries.
  string(REPLACE "," ";" _shared "${_shared}")
  foreach(_file IN LISTS _shared)
    if(NOT _file IN_LIST _shared_files)
      list(APPEND _shared_files "${_file}")
    endif()
    string(MAKE_C_IDENTIFIER "${_file}" _id)
    list(APPEND _users_${_id} "${_name} (${_file})")
  endforeach()
endforeach()
foreach(_file IN LISTS _shared_files)
  set(_path "/usr/share/common-licenses/${_file}")
  if(NOT EXISTS "${_path}")
    message(WARNING "Licence text ${_path} is missing")
    continue()
  endif()
  string(MAKE_C_IDENTIFIER "${_file}" _id)
  list(JOIN _users_${_id} ", " _users)
  file(READ "${_path}" _text)
  string(APPEND _texts "${_rule}\nUsed by: ${_users}\n${_rule}\n\n${_text}\n")
endforeach()

set(_heading "Libraries")
string(LENGTH "${_heading}" _len)
string(REPEAT "=" ${_len} _underline)
set(TESSARIN_LIBRARY_NOTICE "${_heading}\n${_underline}\n\n")
string(APPEND TESSARIN_LIBRARY_NOTICE
  "Tessarin is built with the libraries below, listed with their versions and licences. "
  "The licence texts follow them, as each library's authors give them.\n\n${_lines}\n")
if(_mpl)
  string(APPEND TESSARIN_LIBRARY_NOTICE
    "The source code of the libraries under the Mozilla Public License is available here:\n\n${_mpl}\n")
endif()
string(APPEND TESSARIN_LIBRARY_NOTICE "${_texts}")

configure_file(${CMAKE_CURRENT_LIST_DIR}/libraries.h.in ${CMAKE_BINARY_DIR}/generated/libraries.h @ONLY)
