// Spell checking at the speed a user feels it: spell_words plus the English
// checker over 1 MB of English prose (the GPL's text repeated, every 50th
// word misspelled), in words per second (bench/spelling_compare.sh sets it
// beside `hunspell -l`); one spell_check_visible pass in the middle of that
// document once highlighting is warm and its words judged (the goal is
// 16 ms, a frame), and one spell_check_line; and suggestions by word length.

#include <benchmark/benchmark.h>
#include <gtksourceview/gtksource.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "base/gobject.h"
#include "config/settings.h"
#include "editor/spelling/spell_service.h"
#include "editor/spelling/spelling.h"
#include "editor/view/view.h"
#include "text/spelling/dictionaries.h"
#include "text/spelling/spell_words.h"

namespace {

using namespace tessarin;

constexpr std::size_t TEXT_BYTES = 1 << 20;
const char* const AFF = "/usr/share/hunspell/en_US.aff";
const char* const DIC = "/usr/share/hunspell/en_US.dic";

// The GPL repeated to 1 MB with every 50th word given a typo (two letters swapped).
const std::string& english_text() {
    static const std::string text = [] {
        std::ifstream in("/usr/share/common-licenses/GPL-3");
        std::stringstream s;
        s << in.rdbuf();
        const std::string unit = s.str();
        std::string out;
        int words = 0;
        while (out.size() < TEXT_BYTES) {
            std::size_t i = 0;
            while (i < unit.size()) {
                const std::size_t end = unit.find_first_of(" \n", i);
                std::string word = unit.substr(i, end == std::string::npos ? std::string::npos : end - i);
                if (++words % 50 == 0 && word.size() > 3) std::swap(word[1], word[2]);
                out += word;
                if (end == std::string::npos) break;
                out += unit[end];
                i = end + 1;
            }
        }
        return out;
    }();
    return text;
}

const text::LoadedDictionary& english() {
    static const text::LoadedDictionary loaded = [] {
        auto l = text::load_dictionary(AFF, DIC);
        if (!l) std::abort();
        return std::move(*l);
    }();
    return loaded;
}

void BM_SpellWordsAndCheck(benchmark::State& state) {
    const std::string& text = english_text();
    const text::SpellChecker& checker = *english().checker;
    std::size_t words = 0;
    for (auto _ : state) {
        std::size_t wrong = 0;
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            for (const text::SpellWord& w :
                 text::spell_words(std::string_view(text).substr(start, end - start))) {
                ++words;
                if (!checker.check(w.text)) ++wrong;
            }
            start = end + 1;
        }
        benchmark::DoNotOptimize(wrong);
    }
    state.counters["words/s"] = benchmark::Counter(double(words), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}
BENCHMARK(BM_SpellWordsAndCheck)->Unit(benchmark::kMillisecond);

// A view of the 1 MB document in a window, its dictionary loaded, scrolled
// to the middle.
struct ShownDocument {
    GtkWidget* window = nullptr;
    TessarinEditorView* view = nullptr;
    editor::SpellState* spelling = nullptr;
    int middle_offset = 0;
};

ShownDocument* shown_document(benchmark::State& state) {
    static std::unique_ptr<ShownDocument> shown;
    if (shown) return shown.get();
    if (!gtk_init_check()) {
        state.SkipWithError("needs a display");
        return nullptr;
    }
    auto doc = std::make_unique<ShownDocument>();
    doc->view = editor::new_editor_view(config::default_settings());
    doc->window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(doc->window), 1000, 800);
    gtk_window_set_child(GTK_WINDOW(doc->window), GTK_WIDGET(doc->view));
    GtkTextView* text = GTK_TEXT_VIEW(editor::view_state(doc->view).text_view);
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(text);
    gtk_source_buffer_set_language(
        GTK_SOURCE_BUFFER(buffer),
        gtk_source_language_manager_get_language(gtk_source_language_manager_get_default(), "markdown"));
    const std::string& content = english_text();
    gtk_text_buffer_set_text(buffer, content.data(), int(content.size()));
    GtkTextIter middle;
    gtk_text_buffer_get_iter_at_line(buffer, &middle, gtk_text_buffer_get_line_count(buffer) / 2);
    gtk_text_buffer_place_cursor(buffer, &middle);
    doc->middle_offset = gtk_text_iter_get_offset(&middle);
    gtk_window_present(GTK_WINDOW(doc->window));
    auto service = std::make_shared<editor::SpellService>(
        std::vector<std::filesystem::path>{"/usr/share/hunspell"}, std::nullopt);
    editor::attach_spelling(doc->view, service, true, "en_US");
    doc->spelling = editor::spell_state(doc->view);
    gtk_text_view_scroll_to_mark(text, gtk_text_buffer_get_insert(buffer), 0, TRUE, 0, 0.5);
    while (!doc->spelling->dictionary || g_main_context_pending(nullptr))
        g_main_context_iteration(nullptr, TRUE);
    // The first pass highlights and has the words judged on a worker; it is
    // not timed. The timed passes mark from the verdicts then known.
    editor::spell_check_visible(*doc->spelling);
    while (service->verdicts_pending() > 0 || g_main_context_pending(nullptr))
        g_main_context_iteration(nullptr, TRUE);
    shown = std::move(doc);
    return shown.get();
}

void BM_SpellCheckVisible(benchmark::State& state) {
    ShownDocument* doc = shown_document(state);
    if (!doc) return;
    for (auto _ : state) editor::spell_check_visible(*doc->spelling);
}
BENCHMARK(BM_SpellCheckVisible)->Unit(benchmark::kMillisecond);

void BM_SpellCheckLine(benchmark::State& state) {
    ShownDocument* doc = shown_document(state);
    if (!doc) return;
    for (auto _ : state) editor::spell_check_line(*doc->spelling, doc->middle_offset + 10);
}
BENCHMARK(BM_SpellCheckLine)->Unit(benchmark::kMicrosecond);

// Suggestions for a misspelling of `length` letters, as the menu's worker asks.
void BM_Suggest(benchmark::State& state) {
    static const char* const WORDS[] = {"",
                                        "",
                                        "",
                                        "",
                                        "teh",
                                        "wrold",
                                        "recieve",
                                        "definately",
                                        "accomodation",
                                        "occassionally",
                                        "misunderstnding",
                                        "internationalizaton"};
    const auto length = std::size_t(state.range(0));
    std::string word = length < std::size(WORDS) && *WORDS[length] ? WORDS[length] : std::string(length, 'q');
    const text::SpellChecker& checker = *english().checker;
    for (auto _ : state) benchmark::DoNotOptimize(checker.suggest(word));
    state.SetLabel(word);
}
BENCHMARK(BM_Suggest)
    ->Arg(4)
    ->Arg(5)
    ->Arg(7)
    ->Arg(10)
    ->Arg(12)
    ->Arg(15)
    ->Arg(19)
    ->Arg(30)
    ->Unit(benchmark::kMillisecond);

}  // namespace
