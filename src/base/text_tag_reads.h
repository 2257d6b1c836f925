#pragma once
// GTK 4.8 answers an assistive technology that asks for the attributes of
// text in a text view (GetAttributeRun, GetAttributes and GetAttributeValue
// on the accessibility bus, which a screen reader calls as it reads) by
// reading each tag's "foreground" with g_object_get. That property can only
// be written: GLib refuses the read, the toolkit goes on with an
// uninitialised pointer and the program dies, with every unsaved document in
// it. Every highlighted token carries a tag with a foreground colour, so
// reading any highlighted text would end the program.
//
// The program therefore defines g_object_get itself (text_tag_reads.cpp). The
// toolkit's calls reach it before GLib's, and a read of a text tag's
// "foreground" is answered with its "foreground-rgba": the same colour, as
// the GdkRGBA the toolkit expects. Every other read is GLib's own.

#include <glib-object.h>

namespace tessarin::base {

// The property g_object_get reads for `name` on `object`: a text tag's
// "foreground-rgba" in place of its "foreground" while the toolkit cannot
// read that one; `name` itself otherwise.
const char* readable_property(GObject* object, const char* name);

}  // namespace tessarin::base
