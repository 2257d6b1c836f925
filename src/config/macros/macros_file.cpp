/*
 * Turns the text of macros.toml into Macro values and back. Reading follows the nesting:
 * parse_macros finds the macro array, read_macro takes one table or positional array, read_steps
 * walks its steps and read_step picks each one's kind, while `where` carries the key path so far
 * for naming unknown keys. An error climbs back to parse_macros, which drops that one macro when
 * it has a list to note it in and otherwise gives up. write_macros_file runs the old file through
 * the same parser before replacing it, to learn whether the new text would lose something.
 */
#include "config/macros/macros_file.h"

#include <cerrno>

#include <fmt/format.h>

#include "base/file_io.h"
#include "base/log.h"
#include "base/text.h"
#include "config/config_file.h"
#include "config/toml_read.h"
#include "config/toml_write.h"
#include "text/paths.h"
#include "text/safe_save.h"

namespace tessarin::config {

namespace {

// The messages belong with the macro commands that hit them.
TESSARIN_LOGGER(log, "tessarin::editor::macros");

constexpr std::string_view FILE_NAME = "macros.toml";

base::Error invalid(std::string message) {
    return base::Error{base::ErrorKind::InvalidData, std::move(message)};
}

base::Error wrong_type(const toml::node& node, std::string_view what, std::string_view expected) {
    return invalid(fmt::format("{} should be {}, not {} ({})", what, expected, toml_type_name(node),
                               toml_place(node.source())));
}

// Serves a step that is no table, a table whose kind keys hold no string, and an action whose
// parameter is not a string.
base::Error no_step_kind(const toml::node& node) {
    return invalid(fmt::format(
        "a step holds a text as one of type, text, key, vim or action (with a text parameter) ({})",
        toml_place(node.source())));
}

// Null stands both for a missing key and for a value of another type, so read_step looks up mode
// and parameter itself where the two must differ. The pointer leads into the table and lasts only
// as long as the parsed tree.
const std::string* string_at(const toml::table& table, std::string_view key) {
    const toml::node* node = table.get(key);
    if (!node || !node->is_string()) return nullptr;
    return &node->as_string()->get();
}

base::Result<Step> read_step(const toml::node& node, const std::string& where, PassedOverList* passed_over) {
    const toml::table* table = node.as_table();
    if (!table) return base::fail(no_step_kind(node));
    note_unknown_keys(*table, {"type", "text", "key", "vim", "mode", "action", "parameter"}, where,
                      passed_over);
    // The first of these keys that holds a string decides the kind, and the others are then
    // ignored. A value of another type is skipped, so { type = 1, text = "a" } becomes a text
    // step.
    if (const std::string* text = string_at(*table, "type")) return Step::type(*text);
    if (const std::string* text = string_at(*table, "text")) return Step::text(*text);
    if (const std::string* key = string_at(*table, "key")) return Step::key(*key);
    if (const std::string* keys = string_at(*table, "vim")) {
        // The node is looked up before its text so that a missing mode means normal, while mode =
        // 1 is an error just as an unknown name is.
        const toml::node* mode = table->get("mode");
        if (!mode) return Step::vim(*keys);
        const std::string* name = string_at(*table, "mode");
        if (name && *name == "insert") return Step::vim(*keys, Step::VimMode::Insert);
        if (name && *name == "normal") return Step::vim(*keys);
        return base::fail(invalid(
            fmt::format("a vim step's mode is \"normal\" or \"insert\" ({})", toml_place(mode->source()))));
    }
    if (const std::string* action = string_at(*table, "action")) {
        const toml::node* parameter = table->get("parameter");
        if (!parameter) return Step::action(*action);
        // A parameter of another type falls through to the error below, so the action is not kept
        // without it.
        if (parameter->is_string()) return Step::action(*action, parameter->as_string()->get());
    }
    return base::fail(no_step_kind(node));
}

base::Result<std::vector<Step>> read_steps(const toml::node* node, const std::string& where,
                                           PassedOverList* passed_over) {
    std::vector<Step> steps;
    if (!node) return steps;
    const toml::array* array = node->as_array();
    if (!array) return base::fail(wrong_type(*node, "steps", "an array"));
    for (const toml::node& element : *array) {
        // steps.size() is the index of the element being read, because each success adds one and
        // the first failure ends the loop: after two steps the next is steps[2]. One bad step
        // therefore refuses its whole macro.
        auto step = read_step(element, fmt::format("{}steps[{}].", where, steps.size()), passed_over);
        if (!step) return base::fail(step.error());
        steps.push_back(std::move(*step));
    }
    return steps;
}

base::Result<Macro> read_macro(const toml::node& node, const std::string& where,
                               PassedOverList* passed_over) {
    const toml::node* name = nullptr;
    const toml::node* steps = nullptr;
    if (const toml::table* table = node.as_table()) {
        note_unknown_keys(*table, {"name", "steps"}, where, passed_over);
        name = table->get("name");
        steps = table->get("steps");
        if (!name)
            return base::fail(invalid(fmt::format("missing field `name` ({})", toml_place(node.source()))));
    } else if (const toml::array* array = node.as_array()) {
        // The positional form: the name, then the steps.
        if (array->empty() || array->size() > 2)
            return base::fail(invalid(fmt::format(
                "a macro given as an array holds its name and its steps ({})", toml_place(node.source()))));
        name = array->get(0);
        // For an array holding the name alone this is null, which read_steps takes as no steps,
        // just like a table without the key.
        steps = array->get(1);
    } else {
        return base::fail(wrong_type(node, "a macro", "a table"));
    }
    if (!name->is_string()) return base::fail(wrong_type(*name, "name", "a string"));
    auto read = read_steps(steps, where, passed_over);
    if (!read) return base::fail(read.error());
    return Macro{name->as_string()->get(), std::move(*read)};
}

std::string step_line(const Step& step) {
    std::string pairs;
    switch (step.kind) {
        case Step::Kind::Type: pairs = "type = " + toml_write::quote(step.value); break;
        case Step::Kind::Text: pairs = "text = " + toml_write::quote(step.value); break;
        case Step::Kind::Key: pairs = "key = " + toml_write::quote(step.value); break;
        case Step::Kind::Vim:
            pairs = "vim = " + toml_write::quote(step.value);
            // Normal is what read_step assumes when there is no mode, so only insert mode needs
            // writing.
            if (step.mode == Step::VimMode::Insert) pairs += ", mode = \"insert\"";
            break;
        case Step::Kind::Action:
            pairs = "action = " + toml_write::quote(step.value);
            // Tests for presence, not for text: an empty parameter is written too, since it
            // differs from having none.
            if (step.parameter) pairs += ", parameter = " + toml_write::quote(*step.parameter);
            break;
    }
    return "    { " + pairs + " },\n";
}

}  // namespace

const std::string_view MACROS_FILE_HEADER =
    "# Tessarin macros. Record one with Edit > Macros > Record Macro, then save it\n"
    "# with Save Macro; saving this file puts changes to use at once.\n"
    "#\n"
    "# A macro's steps run in order:\n"
    "#   { type = \"text\" }        typed, as from the keyboard\n"
    "#   { text = \"text\" }        inserted as it is\n"
    "#   { key = \"Ctrl+Left\" }    Return, Tab, Shift+Tab, Backspace, Delete, Left,\n"
    "#                            Right, Up, Down, Home, End, PageUp, PageDown, with\n"
    "#                            Shift (to select) and Ctrl (by word, or to the\n"
    "#                            start or end of the document)\n"
    "#   { action = \"toggle-comment\" }   a command from the Edit, Text or Markup\n"
    "#                            menus, or one that adds or drops cursors\n"
    "#   { vim = \"A(x<Esc>j0\" }  keys pressed in vim mode (with mode = \"insert\",\n"
    "#                            from insert mode), as vim writes them:\n"
    "#                            <Esc>, <CR>, <Tab>, <BS>, <C-r>, <lt> for <\n"
    "\n";

base::Result<std::filesystem::path> macros_file_path() {
    auto dir = text::config_dir();
    if (!dir) return base::fail(dir.error());
    return *dir / FILE_NAME;
}

base::Result<std::vector<Macro>> parse_macros(std::string_view bytes, const std::filesystem::path& path,
                                              PassedOverList* passed_over) {
    auto root = parse_toml(bytes, path);
    if (!root) return base::fail(root.error());
    note_unknown_keys(*root, {"macro"}, "", passed_over);
    std::vector<Macro> macros;
    const toml::node* list = root->get("macro");
    if (!list) return macros;
    const toml::array* array = list->as_array();
    if (!array) return base::fail(wrong_type(*list, "macro", "an array of tables"));
    size_t index = 0;
    for (const toml::node& element : *array) {
        // The index counts dropped macros too, so it matches the place in the file: when the first
        // is unusable it is noted as macro[0], and the next is still macro[1], which macros.size()
        // would get wrong.
        const std::string where = fmt::format("macro[{}]", index++);
        auto macro = read_macro(element, where + ".", passed_over);
        if (!macro) {
            if (!passed_over) return base::fail(macro.error());
            // The user's other macros stand without it.
            passed_over->push_back(PassedOver{where, {}, macro.error().message, {}});
            continue;
        }
        macros.push_back(std::move(*macro));
    }
    return macros;
}

base::Result<std::vector<Macro>> read_macros_file(const std::filesystem::path& path) {
    auto bytes = read_config_file(path);
    if (!bytes) {
        if (bytes.error().kind == base::ErrorKind::NotFound) return std::vector<Macro>{};
        return base::fail(bytes.error());
    }
    PassedOverList passed_over;
    auto macros = parse_macros(*bytes, path, &passed_over);
    // An empty list is reported as well: it replaces what was remembered for this file, so a
    // problem that was mended and comes back is told again. When nothing could be used, the error
    // goes to the caller instead.
    if (macros) report_passed_over(base::make_valid_utf8(path.filename().native()), passed_over);
    return macros;
}

std::string macros_file_text(const std::vector<Macro>& macros) {
    std::string out(MACROS_FILE_HEADER);
    for (const Macro& macro : macros) {
        out += "[[macro]]\n";
        out += "name = " + toml_write::quote(macro.name) + "\n";
        out += "steps = [\n";
        for (const Step& step : macro.steps) out += step_line(step);
        out += "]\n\n";
    }
    return out;
}

base::Status write_macros_file(const std::vector<Macro>& macros, const std::filesystem::path& path) {
    if (path.has_parent_path())
        if (auto made = create_config_folder(path.parent_path()); !made) return made;
    // A macro or key the reader passed over is not written again: the old
    // file is kept beside it first.
    if (auto old = read_config_file(path); !old && old.error().os_code == EFBIG) {
        // With EFBIG the old file was too large to read, so what it holds cannot be checked or
        // copied, and it is left as it is. A missing file goes on to the save.
        return base::fail(old.error().kind,
                          fmt::format("macros.toml was not written over: {}", old.error().message));
    } else if (old) {
        PassedOverList passed_over;
        // The list lets one bad macro be noted while the rest are still read. Either sign calls
        // for a copy: text that does not parse, or text that parses with something left out. A
        // file read in full needs none.
        if (!parse_macros(*old, path, &passed_over) || !passed_over.empty()) {
            auto kept = keep_unloadable_copy(path, *old, "macros");
            // The save below replaces the old text, so without its copy the write stops here.
            if (!kept) return base::fail(kept.error());
            if (*kept)
                log().warn("Kept the macros file as {}: it held what was passed over", (*kept)->string());
        }
    }
    return text::safe_save(path, macros_file_text(macros));
}

std::vector<Macro> load_saved_macros() {
    auto path = macros_file_path();
    // Gives a missing config folder and an unusable file the same type, so that one report below
    // covers both.
    auto macros = path ? read_macros_file(*path) : base::Result<std::vector<Macro>>(base::fail(path.error()));
    if (macros) return std::move(*macros);
    // True only when this message was not the last one told for the file, so repeated reads of a
    // broken file log it once.
    if (report_unread_file(FILE_NAME, macros.error().message))
        log().warn("Ignoring the macros file: {}", macros.error().message);
    return {};
}

}  // namespace tessarin::config
