#include "editor/spelling/spelling.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/gobject.h"
#include "config/settings.h"
#include "editor/view/quiet_access.h"
#include "editor/view/text_menu.h"
#include "editor/view/view.h"
#include "editor/view/view_parts.h"
#include "support/child.h"
#include "support/home.h"
#include "support/log_capture.h"

namespace fs = std::filesystem;
using namespace tessarin;

namespace {

base::Ref<TessarinEditorView> make_view() {
    auto* view = editor::new_editor_view(config::default_settings());
    g_object_ref_sink(view);
    return base::adopt_ref(view);
}

GtkTextBuffer* buffer_of(TessarinEditorView* view) {
    return gtk_text_view_get_buffer(GTK_TEXT_VIEW(editor::view_state(view).text_view));
}

void set_language(TessarinEditorView* view, const char* id) {
    GtkSourceLanguage* language =
        id ? gtk_source_language_manager_get_language(gtk_source_language_manager_get_default(), id)
           : nullptr;
    gtk_source_buffer_set_language(GTK_SOURCE_BUFFER(buffer_of(view)), language);
}

void set_text(TessarinEditorView* view, const std::string& text) {
    GtkTextBuffer* buffer = buffer_of(view);
    gtk_text_buffer_set_text(buffer, text.c_str(), -1);
    GtkTextIter start;
    gtk_text_buffer_get_start_iter(buffer, &start);
    gtk_text_buffer_place_cursor(buffer, &start);
}

// The marked runs, in order.
std::vector<std::string> marked(TessarinEditorView* view) {
    GtkTextBuffer* buffer = buffer_of(view);
    GtkTextTag* tag = gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(buffer), "misspelled");
    std::vector<std::string> out;
    GtkTextIter at;
    gtk_text_buffer_get_start_iter(buffer, &at);
    while (true) {
        if (!gtk_text_iter_starts_tag(&at, tag) && !gtk_text_iter_forward_to_tag_toggle(&at, tag)) break;
        GtkTextIter end = at;
        gtk_text_iter_forward_to_tag_toggle(&end, tag);
        char* text = gtk_text_iter_get_text(&at, &end);
        out.emplace_back(text);
        g_free(text);
        at = end;
        if (gtk_text_iter_is_end(&at)) break;
    }
    return out;
}

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every run of a's up to 24 is a word that compounds: the checker tries
// each way of cutting a run that ends in b, about a second's work for 23
// a's and years for 60. Returns the folder that holds it, as xx_SLOW.
fs::path slow_dictionary(const fs::path& dir) {
    std::string dic = "24\n";
    for (int n = 1; n <= 24; ++n) dic += std::string(std::size_t(n), 'a') + "/X\n";
    test::write_file(dir / "xx_SLOW.aff", "SET UTF-8\nCOMPOUNDFLAG X\nCOMPOUNDMIN 1\n");
    test::write_file(dir / "xx_SLOW.dic", dic);
    return dir;
}

// A service over the slow dictionary in `dir` once that dictionary is
// loaded; none if it never loads.
std::shared_ptr<editor::SpellService> loaded_slow_service(const fs::path& dir, const fs::path& word_file,
                                                          std::chrono::milliseconds bound) {
    auto service = std::make_shared<editor::SpellService>(std::vector<fs::path>{dir}, word_file);
    service->word_bound = bound;
    auto loaded = std::make_shared<bool>(false);
    service->request("xx_SLOW", [loaded](editor::SpellService::Loaded) { *loaded = true; });
    if (!test::run_until([&] { return *loaded; })) return nullptr;
    return service;
}

// The threads of this process that are running or ready to run, but the
// calling one.
int busy_threads() {
    int busy = 0;
    const std::string self = std::to_string(::gettid());
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        if (task.path().filename() == self) continue;
        const std::string stat = read(task.path() / "stat");
        const auto end = stat.rfind(')');
        if (end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'R') ++busy;
    }
    return busy;
}

class Spelling : public test::HomeTest {
protected:
    void SetUp() override {
        word_file_ = home_.config_dir() / "dictionary.txt";
        service_ =
            std::make_shared<editor::SpellService>(std::vector<fs::path>{"/usr/share/hunspell"}, word_file_);
    }

    // A view with the English dictionary loaded.
    base::Ref<TessarinEditorView> checked_view(const char* language, const std::string& text,
                                               const std::string& dictionary = "en_US") {
        auto view = make_view();
        set_language(view.get(), language);
        set_text(view.get(), text);
        editor::attach_spelling(view.get(), service_, true, dictionary);
        editor::SpellState* state = editor::spell_state(view.get());
        EXPECT_TRUE(test::run_until([&] { return state->dictionary.has_value(); }));
        return view;
    }

    editor::SpellState& state(TessarinEditorView* view) { return *editor::spell_state(view); }

    // The view's marked runs once every word asked about has been judged
    // and the answers have marked their views.
    std::vector<std::string> settled(TessarinEditorView* view) {
        EXPECT_TRUE(test::run_until([&] { return service_->verdicts_pending() == 0; }));
        return marked(view);
    }

    fs::path word_file_;
    std::shared_ptr<editor::SpellService> service_;
};

}  // namespace

TEST_F(Spelling, ProseIsCheckedEverywhereCodeOnlyInCommentsAndStrings) {
    TESSARIN_REQUIRE_DISPLAY();
    auto prose = checked_view("markdown", "Hello wrold, see `wrold` and teh end.\n");
    // Markdown gives code spans the no-spell-check class.
    EXPECT_EQ(settled(prose.get()), (std::vector<std::string>{"wrold", "teh"}));

    auto plain = checked_view(nullptr, "the wrold\n");
    EXPECT_EQ(settled(plain.get()), std::vector<std::string>{"wrold"});

    auto code = checked_view("c", "int wrold = 1; /* a wrold */\nconst char* s = \"teh wrold\";\n");
    EXPECT_EQ(settled(code.get()), (std::vector<std::string>{"wrold", "teh", "wrold"}));
}

// Each language's comments and strings are checked and its code is not,
// whether the language names them by class or only lifts its code-wide
// "no-spell-check" there. The names an import statement loads are not
// prose, though some languages write them as strings.
TEST_F(Spelling, CommentsAndStringsAreCheckedInEveryCommonLanguage) {
    TESSARIN_REQUIRE_DISPLAY();
    struct Case {
        const char* language;
        const char* text;
        std::vector<std::string> marked = {"Recieve", "teh", "wrold"};
    };
    const Case cases[] = {
        {"c",
         "#include <stdio.h>\n#include \"strbuf\"\nint recieved = 0; // Recieve teh\n"
         "const char* s = \"wrold\";\n"},
        {"cpp",
         "#include <filesystem>\n#include \"strbuf\"\nauto recieved = 0; // Recieve teh\n"
         "std::string s = \"wrold\";\n"},
        {"go",
         "package main\n\nimport \"fmt\"\n\nimport (\n\tsc \"strconv\"\n\t// Recieve teh\n"
         "\t\"errgroup\"\n)\n\nvar recieved = \"wrold\"\n"},
        {"rust", "use std::fmt;\nextern crate serde;\n// Recieve teh\nlet recieved = \"wrold\";\n"},
        {"python3", "import os\nfrom collections import defaultdict\n# Recieve teh\nrecieved = \"wrold\"\n"},
        {"js",
         "import lodash from \"lodash\";\nconst mkdirp = require(\"mkdirp\");\nimport(\"chokidar\");\n"
         "// Recieve teh\nlet recieved = \"wrold\";\n"},
        {"typescript",
         "import {\n  Argv,\n} from \"yargs\";\nimport fsevents = require(\"fsevents\");\n"
         "// Recieve teh\nlet recieved: string = \"wrold\";\n"},
        {"sh", "# Recieve teh\nrecieved=\"wrold\"\n"},
        {"java", "import java.util.List;\n// Recieve teh\nString recieved = \"wrold\";\n"},
        {"ruby", "require 'nokogiri'\nrequire_relative \"cli\"\n# Recieve teh\nrecieved = \"wrold\"\n"},
        {"lua",
         "local lfs = require \"lfs\"\nlocal cjson = require(\"cjson\")\n-- Recieve teh\n"
         "local recieved = \"wrold\"\n"},
        {"php",
         "<?php\nrequire_once 'vendor/autoload.php';\ninclude \"cfg\";\n// Recieve teh\n"
         "$recieved = \"wrold\";\n"},
        // The toolkit's YAML names its comments by style only.
        {"yaml", "# Recieve teh\nrecieved: \"wrold\" # not wrold\n", {"Recieve", "teh", "wrold", "wrold"}},
        {"toml", "# Recieve teh\nrecieved = \"wrold\"\n"},
        {"markdown", "Recieve teh `recieved` wrold\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        auto view = checked_view(c.language, c.text);
        EXPECT_EQ(settled(view.get()), c.marked);
    }
}

TEST_F(Spelling, TheWordBeingTypedIsMarkedOnceTheCursorLeavesIt) {
    TESSARIN_REQUIRE_DISPLAY();
    auto view = checked_view(nullptr, "");
    GtkTextBuffer* buffer = buffer_of(view.get());
    gtk_text_buffer_insert_at_cursor(buffer, "teh", -1);
    test::drain_main_context();
    EXPECT_TRUE(settled(view.get()).empty());
    // The line is checked as soon as the edit is over; the word is marked
    // once the checker has judged it.
    gtk_text_buffer_insert_at_cursor(buffer, " ", -1);
    test::drain_main_context();
    EXPECT_EQ(settled(view.get()), std::vector<std::string>{"teh"});

    // Moving away from a word being typed marks it as well.
    gtk_text_buffer_insert_at_cursor(buffer, "wrold", -1);
    EXPECT_EQ(settled(view.get()), std::vector<std::string>{"teh"});
    GtkTextIter start;
    gtk_text_buffer_get_start_iter(buffer, &start);
    gtk_text_buffer_place_cursor(buffer, &start);
    test::drain_main_context();
    EXPECT_EQ(settled(view.get()), (std::vector<std::string>{"teh", "wrold"}));
}

// Edits told as one change (at every caret, an undo of such) start the
// checks once the change is told, not at each edit.
TEST_F(Spelling, EditsHeldAsOneChangeAreCheckedOnceTheyAreTold) {
    TESSARIN_REQUIRE_DISPLAY();
    auto view = checked_view(nullptr, "");
    GtkTextBuffer* buffer = buffer_of(view.get());
    {
        const editor::HeldChanges held(view.get());
        gtk_text_buffer_insert_at_cursor(buffer, "teh ", -1);
        gtk_text_buffer_insert_at_cursor(buffer, "wrold ", -1);
        EXPECT_FALSE(state(view.get()).line_check.active()) << "nothing started while held";
    }
    test::drain_main_context();
    EXPECT_EQ(settled(view.get()), (std::vector<std::string>{"teh", "wrold"}));
}

TEST_F(Spelling, ALineLongerThanTheLimitIsNeverMarked) {
    TESSARIN_REQUIRE_DISPLAY();
    std::string longest = "wrold";
    while (longest.size() < 20000) longest += " wrold";
    longest.resize(20000);
    std::string too_long = longest + "x";
    auto view = checked_view(nullptr, longest + "\n" + too_long + "\n");
    const auto marks = settled(view.get());
    EXPECT_FALSE(marks.empty());
    // Every mark lies in the first line: joined marks are on one line only.
    GtkTextBuffer* buffer = buffer_of(view.get());
    GtkTextIter second;
    gtk_text_buffer_get_iter_at_line(buffer, &second, 1);
    GtkTextTag* tag = gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(buffer), "misspelled");
    EXPECT_FALSE(gtk_text_iter_has_tag(&second, tag));
    EXPECT_FALSE(gtk_text_iter_forward_to_tag_toggle(&second, tag));

    // An edit in the long line leaves it unmarked too.
    gtk_text_buffer_get_iter_at_line(buffer, &second, 1);
    gtk_text_buffer_place_cursor(buffer, &second);
    gtk_text_buffer_insert_at_cursor(buffer, "teh ", -1);
    test::drain_main_context();
    settled(view.get());
    gtk_text_buffer_get_iter_at_line(buffer, &second, 1);
    EXPECT_FALSE(gtk_text_iter_forward_to_tag_toggle(&second, tag));
}

TEST_F(Spelling, ViewsChoosingOneDictionaryShareOneLoad) {
    TESSARIN_REQUIRE_DISPLAY();
    auto a = make_view(), b = make_view();
    set_text(a.get(), "wrold\n");
    set_text(b.get(), "wrold\n");
    editor::attach_spelling(a.get(), service_, true, "en_US");
    editor::attach_spelling(b.get(), service_, true, "en_US");
    EXPECT_EQ(service_->loads_started(), 1);
    ASSERT_TRUE(test::run_until([&] { return state(a.get()).dictionary && state(b.get()).dictionary; }));
    EXPECT_EQ(state(a.get()).dictionary->loaded, state(b.get()).dictionary->loaded);
    EXPECT_EQ(settled(b.get()), std::vector<std::string>{"wrold"});

    auto c = make_view();
    editor::attach_spelling(c.get(), service_, true, "en_US");
    EXPECT_TRUE(state(c.get()).dictionary.has_value());
    EXPECT_EQ(service_->loads_started(), 1);
}

TEST_F(Spelling, ALanguageChosenWhileAnotherLoadsWins) {
    TESSARIN_REQUIRE_DISPLAY();
    auto view = make_view();
    set_text(view.get(), "Haus wrold\n");
    editor::attach_spelling(view.get(), service_, true, "fr");
    editor::apply_spell_settings(state(view.get()), true, "de_DE");
    ASSERT_TRUE(test::run_until([&] { return service_->cached("fr") && service_->cached("de_DE"); }));
    ASSERT_TRUE(state(view.get()).dictionary);
    EXPECT_EQ(state(view.get()).dictionary->name, "de_DE");
    EXPECT_EQ(settled(view.get()), std::vector<std::string>{"wrold"});

    // Off clears every mark, on marks again.
    EXPECT_FALSE(editor::toggle_spell_check(state(view.get())));
    EXPECT_TRUE(settled(view.get()).empty());
    EXPECT_TRUE(editor::toggle_spell_check(state(view.get())));
    EXPECT_EQ(settled(view.get()), std::vector<std::string>{"wrold"});
}

TEST_F(Spelling, AFailedLoadIsLoggedAndTheNextRequestLoadsAgain) {
    TESSARIN_REQUIRE_DISPLAY();
    const fs::path dir = home_.work() / "dicts";
    fs::create_directories(dir / "en_US.dic");
    std::ofstream(dir / "en_US.aff") << "SET UTF-8\n";
    service_ = std::make_shared<editor::SpellService>(std::vector<fs::path>{dir}, word_file_);
    test::LogCapture log;
    auto view = make_view();
    set_text(view.get(), "wrold\n");
    editor::attach_spelling(view.get(), service_, true, "");
    ASSERT_TRUE(test::run_until([&] { return !log.messages(spdlog::level::warn).empty(); }));
    const auto warnings = log.messages(spdlog::level::warn, "tessarin::editor::spell_view");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("Could not read the en_US dictionary: ")) << warnings[0];
    EXPECT_FALSE(state(view.get()).dictionary);
    EXPECT_TRUE(settled(view.get()).empty());

    editor::apply_spell_settings(state(view.get()), true, "en_US");
    EXPECT_EQ(service_->loads_started(), 2);
    test::run_until_quiet();
}

TEST_F(Spelling, PersonalWordsAreReadOnceTrimmedAndMatchedAsTheyStandOrLowerCased) {
    TESSARIN_REQUIRE_DISPLAY();
    fs::create_directories(word_file_.parent_path());
    std::ofstream(word_file_, std::ios::binary) << "kubectl\r\n  grep \r\n\r\nlinux\r\nGitlab";
    auto view = checked_view(nullptr, "kubectl grep Linux gitlab Gitlab wrold\n");
    ASSERT_TRUE(test::run_until([&] { return service_->words()->contains("grep"); }));
    EXPECT_EQ(*service_->words(), (editor::WordSet{"Gitlab", "grep", "kubectl", "linux"}));
    EXPECT_EQ(settled(view.get()), (std::vector<std::string>{"gitlab", "wrold"}));
}

TEST_F(Spelling, ALineThatIsNotUtf8CostsOnlyThatLineAndIsToldOnce) {
    TESSARIN_REQUIRE_DISPLAY();
    const editor::WordList list = editor::parse_word_list("kubectl\n\xFF\xFEgrep\nlinux\n");
    EXPECT_EQ(list.words, (editor::WordSet{"kubectl", "linux"}));
    EXPECT_EQ(list.lines_skipped, 1u);

    fs::create_directories(word_file_.parent_path());
    std::ofstream(word_file_, std::ios::binary) << "kubectl\ncaf\xE9\nlinux\n";
    auto a = checked_view(nullptr, "kubectl linux wrold\n");
    auto b = checked_view(nullptr, "kubectl\n");
    ASSERT_TRUE(test::run_until([&] { return service_->words()->contains("linux"); }));
    EXPECT_EQ(settled(a.get()), std::vector<std::string>{"wrold"});
    // One banner, in one view.
    auto told = [](TessarinEditorView* view) {
        const auto& banner = editor::view_state(view).banner;
        return banner && gtk_revealer_get_reveal_child(banner->revealer) &&
               std::string(gtk_label_get_text(banner->message)).find("dictionary.txt") != std::string::npos;
    };
    EXPECT_EQ(int(told(a.get())) + int(told(b.get())), 1);
    EXPECT_FALSE(service_->take_word_file_problem());
}

TEST_F(Spelling, AddingAWordUnmarksItInEveryViewAndAppendsOneLine) {
    TESSARIN_REQUIRE_DISPLAY();
    auto a = checked_view(nullptr, "kubectl wrold\n");
    auto b = checked_view("markdown", "use kubectl don’t kubectl’s\n");
    EXPECT_EQ(settled(b.get()), (std::vector<std::string>{"kubectl", "kubectl’s"}));
    ASSERT_FALSE(fs::exists(home_.config_dir()));

    gtk_widget_activate_action(GTK_WIDGET(editor::view_state(a.get()).text_view), "spell.add", "s",
                               "kubectl");
    EXPECT_EQ(settled(a.get()), std::vector<std::string>{"wrold"});
    EXPECT_EQ(settled(b.get()), std::vector<std::string>{"kubectl’s"});
    EXPECT_EQ(read(word_file_), "kubectl\n");

    // Stored as looked up, with a plain apostrophe, so the mark goes.
    gtk_widget_activate_action(GTK_WIDGET(editor::view_state(b.get()).text_view), "spell.add", "s",
                               "kubectl’s");
    EXPECT_TRUE(settled(b.get()).empty());
    EXPECT_EQ(read(word_file_), "kubectl\nkubectl's\n");

    // Ignore keeps the word for this run only.
    gtk_widget_activate_action(GTK_WIDGET(editor::view_state(a.get()).text_view), "spell.ignore", "s",
                               "wrold");
    EXPECT_TRUE(settled(a.get()).empty());
    EXPECT_EQ(read(word_file_), "kubectl\nkubectl's\n");
}

TEST_F(Spelling, AddingNeverMergesWordsOrWritesLineBreaks) {
    fs::create_directories(word_file_.parent_path());
    std::ofstream(word_file_, std::ios::binary) << "grep";  // edited by hand, no final line feed
    EXPECT_TRUE(service_->add_word("kubectl", true));
    EXPECT_EQ(read(word_file_), "grep\nkubectl\n");

    for (const char* bad : {"two\nlines", "tab\tbed", "cr\r", "", "nel\xC2\x85"}) {
        EXPECT_FALSE(service_->add_word(bad, true)) << bad;
    }
    EXPECT_EQ(read(word_file_), "grep\nkubectl\n");

    // A file that cannot be opened keeps the word for this run and says why.
    fs::remove(word_file_);
    fs::create_directories(word_file_);
    test::LogCapture log;
    EXPECT_FALSE(service_->add_word("later", true));
    EXPECT_TRUE(service_->words()->contains("later"));
    const auto warnings = log.messages(spdlog::level::warn, "tessarin::editor::spell_view");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("Could not add later to the dictionary: ")) << warnings[0];
}

TEST_F(Spelling, AReplacementChecksTheTextAndIsOneUndoStep) {
    TESSARIN_REQUIRE_DISPLAY();
    auto view = checked_view(nullptr, "say teh word\n");
    GtkWidget* text = GTK_WIDGET(editor::view_state(view.get()).text_view);
    GtkTextBuffer* buffer = buffer_of(view.get());
    auto contents = [&] {
        GtkTextIter s, e;
        gtk_text_buffer_get_bounds(buffer, &s, &e);
        char* t = gtk_text_buffer_get_text(buffer, &s, &e, TRUE);
        std::string out(t);
        g_free(t);
        return out;
    };
    // Stale, outside the buffer, reversed: nothing happens.
    for (auto [start, end, word] : {std::tuple{4, 7, "the"}, std::tuple{4, 700, "teh"},
                                    std::tuple{-3, 7, "teh"}, std::tuple{7, 4, "teh"}})
        gtk_widget_activate_action(text, "spell.replace", "(iiss)", start, end, word, "the");
    EXPECT_EQ(contents(), "say teh word\n");

    gtk_widget_activate_action(text, "spell.replace", "(iiss)", 4, 7, "teh", "the");
    EXPECT_EQ(contents(), "say the word\n");
    EXPECT_TRUE(settled(view.get()).empty());
    gtk_widget_activate_action(text, "text.undo", nullptr);
    EXPECT_EQ(contents(), "say teh word\n");
}

TEST_F(Spelling, AWordTheCheckerTakesLongOverLeavesTheMainLoopTurning) {
    TESSARIN_REQUIRE_DISPLAY();
    const fs::path dir = slow_dictionary(home_.work() / "dicts");
    service_ = std::make_shared<editor::SpellService>(std::vector<fs::path>{dir}, word_file_);
    service_->word_bound = std::chrono::minutes(30);
    const std::string slow = std::string(23, 'a') + "b";

    auto view = checked_view(nullptr, "aaaa " + slow + "\n", "xx_SLOW");
    // The view has its dictionary and the loop goes on while the word is checked.
    EXPECT_TRUE(marked(view.get()).empty());
    bool turned = false;
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) {
            *static_cast<bool*>(data) = true;
            return G_SOURCE_REMOVE;
        },
        &turned, nullptr);
    ASSERT_TRUE(test::run_until([&] { return turned; }));
    EXPECT_TRUE(marked(view.get()).empty());
    EXPECT_GT(service_->verdicts_pending(), 0u);
    // The answer marks the word once it comes.
    EXPECT_TRUE(test::run_until([&] { return !marked(view.get()).empty(); }));
    EXPECT_EQ(marked(view.get()), std::vector<std::string>{slow});
}

// In a child process, so that a judge left at work on the word would end
// with the test.
TEST_F(Spelling, AWordTheCheckerCannotFinishIsGivenUpAndTheRestGoOn) {
    const fs::path dir = slow_dictionary(home_.work() / "dicts");
    const std::string endless = std::string(60, 'a') + "b";
    const std::string failure = test::run_in_child([&]() -> std::string {
        test::LogCapture log;
        auto service = loaded_slow_service(dir, word_file_, std::chrono::milliseconds(1000));
        if (!service) return "the dictionary did not load";
        const auto judged = [&](const std::vector<std::string>& words) {
            service->request_verdicts("xx_SLOW", words);
            return test::run_until([&] { return service->verdicts_pending() == 0; }, std::chrono::minutes(1));
        };
        std::vector<std::string> heard;
        auto listening =
            service->word_given_up.connect([&](const std::string& name) { heard.push_back(name); });
        if (!judged({"aaaa", endless, "zzz"})) return "the words after the endless one were never judged";
        // The user is told in a status bar, once: the first view of the
        // dictionary to ask takes the notice, the others find none.
        if (heard != std::vector<std::string>{"xx_SLOW"}) return "the give-up was not heard once";
        if (service->take_give_up_notice("en_US")) return "another dictionary has a notice";
        const auto notice = service->take_give_up_notice("xx_SLOW");
        if (!notice || notice->find("xx_SLOW") == std::string::npos) return "no notice naming the dictionary";
        if (service->take_give_up_notice("xx_SLOW")) return "the notice was given twice";
        if (service->verdict("xx_SLOW", "zzz") != false || service->verdict("xx_SLOW", "aaaa") != true)
            return "wrong verdicts after the endless word";
        if (service->verdict("xx_SLOW", endless) != true) return "the endless word is not left unmarked";
        // Later words, of any document, are judged; the endless word is not asked again.
        if (!judged({"qqq", endless, "aaaaaa"})) return "later words were never judged";
        if (service->verdict("xx_SLOW", "qqq") != false || service->verdict("xx_SLOW", "aaaaaa") != true)
            return "wrong verdicts for later words";
        // A second word given up tells nothing new.
        const std::string another = std::string(61, 'a') + "c";
        if (!judged({another, "zz"})) return "the words after a second endless one were never judged";
        if (service->verdict("xx_SLOW", another) != true) return "the second endless word is marked";
        if (heard.size() != 1) return "a second give-up was heard: " + std::to_string(heard.size());
        if (service->take_give_up_notice("xx_SLOW")) return "a second give-up has a notice";
        const auto warnings = log.messages(spdlog::level::warn, "tessarin::editor::spell_view");
        if (warnings.size() != 1) return "warnings: " + std::to_string(warnings.size());
        if (warnings[0].find("over the word \u201c" + endless + "\u201d") == std::string::npos)
            return "the warning does not name the word: " + warnings[0];
        return "";
    });
    EXPECT_EQ(failure, "");
}

// A word given up costs no more work: the judge at work on it is killed and
// reaped, and no thread of the editor stays with it. In a child process, so
// that a thread left at work on the word would end with the test.
TEST_F(Spelling, AGivenUpWordLeavesNothingAtWorkOnIt) {
    const fs::path dir = slow_dictionary(home_.work() / "dicts");
    const std::string endless = std::string(60, 'a') + "b";
    const std::string failure = test::run_in_child([&]() -> std::string {
        auto service = loaded_slow_service(dir, word_file_, std::chrono::milliseconds(500));
        if (!service) return "the dictionary did not load";
        service->request_verdicts("xx_SLOW", {"aaaa", endless});
        // Ready once it has answered the word before the endless one.
        if (!test::run_until([&] { return service->verdict("xx_SLOW", "aaaa").has_value(); }))
            return "the first word was never judged";
        const auto judge = service->judge_pid("xx_SLOW");
        if (!judge) return "no judge at work";
        if (!test::run_until([&] { return service->verdicts_pending() == 0; }))
            return "the word was not given up";
        if (service->verdict("xx_SLOW", endless) != true) return "the endless word is marked";
        if (::kill(*judge, 0) == 0 || errno != ESRCH) return "the judge of the word given up is still there";
        if (service->judge_pid("xx_SLOW")) return "a judge was started with no word to judge";
        // Nothing here works on the word: every other thread comes to rest.
        if (!test::run_until([] { return busy_threads() == 0; }))
            return "threads still at work: " + std::to_string(busy_threads());
        return "";
    });
    EXPECT_EQ(failure, "");
}

// A judge that ends unasked (here killed from outside) is logged and a fresh
// one takes its words over; a word that two judges ended on is given up, and
// the words after it are judged. In a child process, as above.
TEST_F(Spelling, AJudgeThatEndsIsReplacedAndTheWordsItHadAreJudged) {
    const fs::path dir = slow_dictionary(home_.work() / "dicts");
    const std::string endless = std::string(60, 'a') + "b";
    const std::string failure = test::run_in_child([&]() -> std::string {
        test::LogCapture log;
        auto service = loaded_slow_service(dir, word_file_, std::chrono::minutes(30));
        if (!service) return "the dictionary did not load";
        service->request_verdicts("xx_SLOW", {"aaaa", endless, "zzz"});
        if (!test::run_until([&] { return service->verdict("xx_SLOW", "aaaa").has_value(); }))
            return "the first word was never judged";
        // Each judge in turn is at work on the endless word, "zzz" waiting behind it.
        for (int judge = 1; judge <= 2; ++judge) {
            const auto pid = service->judge_pid("xx_SLOW");
            if (!pid) return "no judge at work";
            ::kill(*pid, SIGKILL);
            if (judge == 1) {
                if (!test::run_until([&] {
                        const auto next = service->judge_pid("xx_SLOW");
                        return next && next != pid;
                    }))
                    return "no fresh judge took over";
                if (service->verdict("xx_SLOW", endless) || service->verdict("xx_SLOW", "zzz"))
                    return "a verdict came from no judge";
            }
        }
        if (!test::run_until([&] { return service->verdicts_pending() == 0; }))
            return "the words after the word that ended two judges were never judged";
        if (service->verdict("xx_SLOW", "zzz") != false) return "wrong verdict for the word after";
        if (service->verdict("xx_SLOW", endless) != true) return "the word that ended two judges is marked";
        if (service->judges_started() != 3)
            return "judges started: " + std::to_string(service->judges_started());
        const auto warnings = log.messages(spdlog::level::warn, "tessarin::editor::spell_view");
        const std::vector<std::string> expected{
            "The spelling judge of xx_SLOW ended (signal 9) over the word \u201c" + endless +
                "\u201d; a fresh one takes over",
            "The spelling judge of xx_SLOW ended (signal 9) over the word \u201c" + endless +
                "\u201d; a fresh one takes over",
            "The spelling judge of xx_SLOW ended twice over the word \u201c" + endless +
                "\u201d, which stays unmarked"};
        if (warnings != expected) {
            std::string all;
            for (const auto& w : warnings) all += w + " | ";
            return "warnings: " + all;
        }
        return "";
    });
    EXPECT_EQ(failure, "");
}

// A judge that stalls (stopped here from outside) past the bound loses the
// word to a fresh judge, which judges it: the word was not the cause, and is
// marked as any misspelling is. In a child process, as above.
TEST_F(Spelling, AJudgeThatStallsGivesUpNoWordItDidNotCause) {
    const fs::path dir = slow_dictionary(home_.work() / "dicts");
    const std::string failure = test::run_in_child([&]() -> std::string {
        auto service = loaded_slow_service(dir, word_file_, std::chrono::milliseconds(2000));
        if (!service) return "the dictionary did not load";
        int given_up = 0;
        auto listening = service->word_given_up.connect([&](const std::string&) { ++given_up; });
        service->request_verdicts("xx_SLOW", {"aaaa"});
        if (!test::run_until([&] { return service->verdict("xx_SLOW", "aaaa").has_value(); }))
            return "the first word was never judged";
        const auto stalled = service->judge_pid("xx_SLOW");
        if (!stalled) return "no judge at work";
        ::kill(*stalled, SIGSTOP);
        service->request_verdicts("xx_SLOW", {"zzz"});
        if (!test::run_until([&] { return service->verdicts_pending() == 0; }, std::chrono::minutes(1)))
            return "the word was never judged";
        if (service->verdict("xx_SLOW", "zzz") != false)
            return "the misspelling the stalled judge had is unmarked";
        if (given_up != 0) return "a give-up was told";
        if (service->take_give_up_notice("xx_SLOW")) return "a give-up notice waits";
        if (::kill(*stalled, 0) == 0 || errno != ESRCH) return "the stalled judge is still there";
        return "";
    });
    EXPECT_EQ(failure, "");
}

namespace {

// Two small dictionaries, xx_ONE and xx_TWO, that know the word "word".
fs::path small_dictionaries(const fs::path& dir) {
    for (const char* name : {"xx_ONE", "xx_TWO"}) {
        test::write_file(dir / (std::string(name) + ".aff"), "SET UTF-8\n");
        test::write_file(dir / (std::string(name) + ".dic"), "1\nword\n");
    }
    return dir;
}

}  // namespace

// A judge holds a whole dictionary: once no view spells with its dictionary
// any more, it is ended, and a view that takes the dictionary again gets a
// fresh one.
TEST_F(Spelling, AJudgeNoViewUsesIsEnded) {
    TESSARIN_REQUIRE_DISPLAY();
    service_ = std::make_shared<editor::SpellService>(
        std::vector<fs::path>{small_dictionaries(home_.work() / "dicts")}, word_file_);
    auto a = checked_view(nullptr, "word wurd\n", "xx_ONE");
    auto b = checked_view(nullptr, "wurd\n", "xx_ONE");
    EXPECT_EQ(settled(a.get()), std::vector<std::string>{"wurd"});
    const auto judge = service_->judge_pid("xx_ONE");
    ASSERT_TRUE(judge);

    editor::apply_spell_settings(state(b.get()), true, "xx_TWO");
    ASSERT_TRUE(test::run_until([&] { return state(b.get()).dictionary.has_value(); }));
    EXPECT_EQ(settled(b.get()), std::vector<std::string>{"wurd"});
    EXPECT_EQ(service_->judge_pid("xx_ONE"), judge) << "a view still spells with it";

    editor::apply_spell_settings(state(a.get()), true, "xx_TWO");
    ASSERT_TRUE(test::run_until([&] { return state(a.get()).dictionary.has_value(); }));
    EXPECT_FALSE(service_->judge_pid("xx_ONE"));
    EXPECT_TRUE(test::run_until([&] { return ::kill(*judge, 0) != 0 && errno == ESRCH; }));
    EXPECT_EQ(settled(a.get()), std::vector<std::string>{"wurd"});

    b.reset();
    EXPECT_TRUE(service_->judge_pid("xx_TWO")) << "a view still spells with it";
    editor::apply_spell_settings(state(a.get()), true, "xx_ONE");
    ASSERT_TRUE(test::run_until([&] { return state(a.get()).dictionary.has_value(); }));
    set_text(a.get(), "wurd wird\n");
    EXPECT_TRUE(test::run_until([&] {
        return marked(a.get()) == std::vector<std::string>{"wurd", "wird"};
    })) << "marked: "
        << marked(a.get()).size();
    EXPECT_FALSE(service_->judge_pid("xx_TWO"));
}

// A dictionary a judge cannot read (changed on disk: here gone for a while)
// stops spelling in it, and says so; once its files change again it is read
// again and spelling goes on with what it says now.
TEST_F(Spelling, ADictionaryChangedOnDiskIsToldAndReadAgain) {
    TESSARIN_REQUIRE_DISPLAY();
    const fs::path dir = small_dictionaries(home_.work() / "dicts");
    service_ = std::make_shared<editor::SpellService>(std::vector<fs::path>{dir}, word_file_);
    test::LogCapture log;
    auto view = checked_view(nullptr, "word wurd\n", "xx_ONE");
    EXPECT_EQ(settled(view.get()), std::vector<std::string>{"wurd"});
    std::vector<std::string> stopped, reloaded;
    auto on_stop =
        service_->judging_stopped.connect([&](const std::string& name) { stopped.push_back(name); });
    auto on_reload =
        service_->dictionary_reloaded.connect([&](const std::string& name) { reloaded.push_back(name); });
    std::vector<std::string> statuses;
    editor::set_status_hook(view.get(), [&](const std::string& message) { statuses.push_back(message); });

    // The next judge finds the file gone.
    fs::remove(dir / "xx_ONE.dic");
    const auto judge = service_->judge_pid("xx_ONE");
    ASSERT_TRUE(judge);
    ::kill(*judge, SIGKILL);
    ASSERT_TRUE(test::run_until([&] { return !service_->judge_pid("xx_ONE"); }));
    service_->request_verdicts("xx_ONE", {"wirt"});
    ASSERT_TRUE(test::run_until([&] { return !stopped.empty(); }));
    EXPECT_EQ(stopped, std::vector<std::string>{"xx_ONE"});
    // Its view says so in the status bar.
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_TRUE(statuses[0].starts_with("Spelling in xx_ONE stopped: its dictionary could not be read again"))
        << statuses[0];
    // Unchanged, it is not read again however often words are asked.
    service_->request_verdicts("xx_ONE", {"wirt"});
    EXPECT_EQ(service_->loads_started(), 1);

    test::write_file(dir / "xx_ONE.dic", "2\nword\nwurd\n");
    service_->request_verdicts("xx_ONE", {"wirt"});
    ASSERT_TRUE(test::run_until([&] { return !reloaded.empty(); }));
    EXPECT_EQ(service_->loads_started(), 2);
    set_text(view.get(), "word wurd wirt\n");
    EXPECT_TRUE(test::run_until([&] { return marked(view.get()) == std::vector<std::string>{"wirt"}; }))
        << "marked: " << marked(view.get()).size();
    EXPECT_EQ(stopped.size(), 1u);
}
