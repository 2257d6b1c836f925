#pragma once
// GTK's warnings and criticals, recorded so that a window test fails on any:
// each one is a fault of the program (a widget measured below zero, drawn
// before it was laid out) that a user would see in the log.

#include <string>
#include <vector>

namespace tessarin::test {

// Installs the process's GLib log writer, which records the warnings and
// criticals of GTK's domains and then writes every message as GLib would.
// Called once, before the first message.
void record_gtk_warnings();

// The messages recorded since the last call ("Gtk: message"), oldest first.
std::vector<std::string> take_gtk_warnings();

}  // namespace tessarin::test
