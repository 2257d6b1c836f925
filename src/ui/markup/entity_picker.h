#pragma once
// HTML Entities…: a small modal window listing character references with
// a description each, filtered as the user types; the chosen reference is
// inserted at the cursor of the current document.

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/gobject.h"
#include "ui/window/features.h"

typedef struct _TessarinMainWindow TessarinMainWindow;

namespace tessarin::ui {

struct HtmlEntity {
    std::string_view entity_label;
    std::string_view entity_text;
};
extern const HtmlEntity HTML_ENTITIES[27];

// What the picker's handlers share.
struct EntityPicker {
    GtkListBox* list = nullptr;
    std::vector<std::string> shown;  // entity_text of each listed row, in order
    base::WeakRef<TessarinMainWindow> window;
    base::WeakRef<GtkWindow> picker;
};

// The references whose label or text contains the filter, ignoring case.
std::vector<std::string> matching_entities(std::string_view filter);
// Refills the list for the filter.
void filter_entity_list(EntityPicker& state, std::string_view filter);
// Inserts the listed row's reference at the cursor and closes the picker; an
// index outside the list does nothing.
void insert_picked_entity(EntityPicker& state, int index);

// `win.markup-entities`: builds and presents the picker; gives its state.
std::shared_ptr<EntityPicker> show_entity_picker(TessarinMainWindow* window);

Feature entity_picker_feature();

}  // namespace tessarin::ui
