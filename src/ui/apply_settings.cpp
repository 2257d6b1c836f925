#include "ui/apply_settings.h"

#include <fmt/format.h>
#include <gtksourceview/gtksource.h>

#include <algorithm>
#include <utility>

#include "app/application.h"
#include "config/settings.h"
#include "editor/git.h"
#include "editor/indent.h"
#include "editor/view.h"
#include "editor/watch.h"
#include "lsp/manager.h"

namespace tessarin::ui {

namespace {

void set_simple_action_state(MainWindow* window, const char* name, GVariant* state) {
    // Floating until sunk, so an action that is missing leaves nothing behind.
    g_variant_ref_sink(state);
    GAction* action = g_action_map_lookup_action(G_ACTION_MAP(window), name);
    if (action && G_IS_SIMPLE_ACTION(action)) g_simple_action_set_state(G_SIMPLE_ACTION(action), state);
    g_variant_unref(state);
}

void apply_settings_to_one_view(TessarinEditorView* view, const config::Settings& settings) {
    auto& s = editor::view_state(view);

    if (s.git_marks && s.git_marks->enabled != settings.git_changes) {
        s.git_marks->enabled = settings.git_changes;
        editor::refresh_git_marks(*s.git_marks, s.file_path.has_value());
    }
    if (s.snippets_enabled) *s.snippets_enabled = settings.snippets;
    s.auto_close_pairs = settings.auto_close_pairs;
    s.auto_close_brackets = settings.auto_close_brackets;
    s.auto_close_quotes_in_prose = settings.auto_close_quotes_in_prose;
    s.auto_close_surround = settings.auto_close_surround;

    if (GtkSourceView* text = s.text_view) {
        gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(text), settings.word_wrap ? GTK_WRAP_WORD : GTK_WRAP_NONE);
        gtk_source_view_set_show_line_numbers(text, settings.show_line_numbers);
        gtk_source_view_set_highlight_current_line(text, settings.highlight_current_line);
        gtk_source_view_set_auto_indent(text, settings.auto_indent);
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text));
        if (GTK_SOURCE_IS_BUFFER(buffer)) {
            auto* source_buffer = GTK_SOURCE_BUFFER(buffer);
            gtk_source_buffer_set_highlight_matching_brackets(source_buffer, settings.bracket_matching);
            // An unknown id keeps the colours the buffer has.
            if (GtkSourceStyleScheme* scheme = gtk_source_style_scheme_manager_get_scheme(
                    gtk_source_style_scheme_manager_get_default(), settings.color_scheme.c_str())) {
                gtk_source_buffer_set_style_scheme(source_buffer, scheme);
            }
        }
    }
    if (s.minimap) gtk_widget_set_visible(GTK_WIDGET(s.minimap), settings.show_minimap);
    editor::set_word_completion(view, settings.word_completion);

    s.show_right_margin = settings.show_right_margin;
    s.right_margin_position = settings.right_margin_position;
    s.tab_width = settings.tab_width;
    s.use_spaces = settings.use_spaces;
    s.detect_indentation = settings.detect_indentation;
    s.use_editorconfig = settings.use_editorconfig;
    editor::apply_indentation(view);

    apply_font_css(view, settings);
}

void save_and_apply_font_size(MainWindow* window, config::Settings settings) {
    // Zooming is interactive: a failed save leaves the new size applied.
    (void)config::save_settings(settings);
    if (TabView* tabs = window_state(window).tab_view.get()) {
        for (auto& view : views(tabs)) apply_font_css(view.get(), settings);
    }
}

}  // namespace

std::string font_css_text(std::string_view family, uint32_t size) {
    std::string escaped;
    escaped.reserve(family.size());
    for (char c : family) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '\'' || c == '\\') {
            escaped += '\\';
            escaped += c;
        } else if (byte < 0x20 || byte == 0x7f) {
            // A hex escape ends at the space, so the next character is never
            // read as part of it.
            escaped += fmt::format("\\{:x} ", byte);
        } else {
            escaped += c;
        }
    }
    return fmt::format("textview {{ font-family: '{}'; font-size: {}pt; }}", escaped, size);
}

uint32_t zoomed_font_size(uint32_t size, int32_t delta) {
    const int64_t wanted = static_cast<int64_t>(size) + delta;
    return static_cast<uint32_t>(std::clamp<int64_t>(wanted, MIN_FONT_SIZE, MAX_FONT_SIZE));
}

void apply_font_css(TessarinEditorView* view, const config::Settings& settings) {
    auto& s = editor::view_state(view);
    if (s.font_css) {
        const std::string css = font_css_text(settings.font_family, settings.font_size);
        gtk_css_provider_load_from_data(s.font_css.get(), css.data(), static_cast<gssize>(css.size()));
    }
    s.font_size = settings.font_size;
}

void apply_settings_to_view(TabView* tabs, const config::Settings& settings) {
    if (!tabs) return;
    set_view_settings(tabs, settings);
    for (auto& view : views(tabs)) apply_settings_to_one_view(view.get(), settings);
}

void apply_settings_to_window(MainWindow* window, const config::Settings& settings) {
    auto& state = window_state(window);
    TabView* tabs = state.tab_view.get();
    if (tabs) apply_settings_to_view(tabs, settings);
    set_sidebar_on_right(window, settings.sidebar_on_right);
    set_header_bar_visible(window, settings.show_header_bar);

    auto& servers = lsp::lsp_manager();
    servers.set_enabled(settings.language_servers);
    if (settings.language_servers && tabs) {
        for (auto& document : documents(tabs)) servers.attach_view(document.view.get());
    }

    set_simple_action_state(window, "vim-mode", g_variant_new_boolean(settings.vim_mode));
    set_simple_action_state(window, "spell-language", g_variant_new_string(settings.spell_language.c_str()));

    GtkApplication* gtk_app = gtk_window_get_application(GTK_WINDOW(window));
    if (app::AppFields* fields = gtk_app ? app::app_fields(G_APPLICATION(gtk_app)) : nullptr) {
        fields->vim_mode = settings.vim_mode;
        apply_shortcuts(gtk_app);
    }

    if (tabs) {
        if (TessarinEditorView* view = current_view(tabs)) editor::sync_document_action_states(window, view);
    }
}

void change_font_size(MainWindow* window, int32_t delta) {
    if (!window) return;
    config::Settings settings = config::load_settings();
    settings.font_size = zoomed_font_size(settings.font_size, delta);
    save_and_apply_font_size(window, std::move(settings));
}

void reset_zoom(MainWindow* window) {
    if (!window) return;
    config::Settings settings = config::load_settings();
    settings.font_size = DEFAULT_FONT_SIZE;
    save_and_apply_font_size(window, std::move(settings));
}

}  // namespace tessarin::ui
