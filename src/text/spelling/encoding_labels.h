#pragma once
// The labels by which files declare their character set, resolved the way
// the WHATWG Encoding Standard resolves them, and its decode algorithm over
// every encoding it names (the ones the editor offers for documents and the
// few it does not).

#include <string>
#include <string_view>

namespace tessarin::text {

// The Standard's name of the encoding `label` stands for ("latin1" →
// "windows-1252"), ASCII white space trimmed and ASCII letters compared
// without regard to case; empty for a label the Standard does not list.
std::string_view encoding_for_label(std::string_view label);

// The Standard's decode: a byte-order mark for UTF-8, UTF-16LE or UTF-16BE
// overrides `encoding` (a name encoding_for_label gives) and is dropped;
// malformed input becomes U+FFFD. An unknown name decodes as UTF-8.
std::string decode_with_encoding(std::string_view encoding, std::string_view bytes);

}  // namespace tessarin::text
