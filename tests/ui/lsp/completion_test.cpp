// Completion from a language server in a window: the scripted fake server
// stands in for clangd where the test needs replies a real server will not
// give (out of order, late, failing); the real clangd and pylsp answer the
// rest.

#include "ui/lsp/completion_commands.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/gobject.h"
#include "base/text.h"
#include "editor/view/view_parts.h"
#include "editor/editing/auto_close.h"
#include "editor/lsp/lsp_completion.h"
#include "editor/lsp/lsp_view.h"
#include "editor/view/view.h"
#include "editor/view/view_access.h"
#include "lsp/manager.h"
#include "support/app.h"
#include "support/keys.h"
#include "ui/lsp/lsp_service.h"
#include "ui/window/main_window.h"
#include "ui/window/services.h"
#include "ui/window/terminal.h"
#include "support/peer_log.h"
#include "support/programs.h"

using namespace tessarin;
using namespace std::chrono_literals;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// One trigger is a single character and the other is two, so the tests can check how a longer
// trigger is matched against one typed key.
const json CAPABILITIES = {{"completionProvider", {{"triggerCharacters", json::array({".", "::"})}}}};

// Builds a whole response with a chosen id, for "send" steps that answer requests out of order. An
// ordinary "reply" step gives the result alone.
json reply_to(int64_t id, json result) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

// Gives the object form of a completion result, which can carry isIncomplete. Other tests reply
// with a bare array, so both forms the protocol allows are read.
json items(std::vector<std::string> labels, bool incomplete = false) {
    json list = json::array();
    for (auto& label : labels) list.push_back({{"label", label}});
    return {{"isIncomplete", incomplete}, {"items", list}};
}

// The labels of a list model of proposals, in order.
std::vector<std::string> labels_of(GListModel* model) {
    std::vector<std::string> out;
    for (guint i = 0; i < g_list_model_get_n_items(model); ++i) {
        // g_list_model_get_item hands over a new reference, which has to be adopted and not taken
        // again, or each item would leak.
        auto item = base::adopt_ref(G_OBJECT(g_list_model_get_item(model, i)));
        out.push_back(editor::proposal_data(TESSARIN_LSP_PROPOSAL(item.get())).item.label);
    }
    return out;
}

// Every label text under a widget, depth first.
void label_texts(GtkWidget* widget, std::vector<std::string>& out) {
    // The widget's own text is added before its children's, and the result is appended to out, so
    // calls for several widgets can share one vector.
    if (GTK_IS_LABEL(widget)) out.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
        label_texts(c, out);
}

class CompletionBase : public test::WindowTest {
protected:
    void TearDown() override {
        // The application's clients, waited for longer than its own end does.
        auto registry = ui::lsp_manager(G_APPLICATION(app_.get()))->client_registry();
        // The registry is fetched through app_ before this call and kept in a local, so the
        // shutdown after it does not have to go through the application again.
        test::WindowTest::TearDown();
        lsp::shutdown_all_clients(*registry, 5s);
    }

    fs::path log() const { return home_.work() / "server.log"; }
    // The params of the completion requests the fake server read.
    std::vector<json> requests() const {
        // Reads the log anew at each call, so it holds what the server had written by then. A test
        // has to wait for a reply before it counts requests.
        std::vector<json> out;
        for (auto& m : test::logged_messages(log()))
            if (m.value("method", "") == "textDocument/completion") out.push_back(m["params"]);
        return out;
    }

    lsp::LspManager& manager() { return *ui::lsp_manager(G_APPLICATION(app_.get())); }
    // Opens a C file and waits until its server runs.
    TessarinEditorView* open_c(std::string_view text, const char* name = "a.c") {
        // Capabilities appear once initialize has been answered, so a view returned from here can
        // send requests at once. The script must be written before this call, because opening the
        // file is what starts the server.
        TessarinEditorView* view = open_file(home_.work() / name, text);
        EXPECT_TRUE(test::run_until(
            [&] { return manager().capabilities_for_view(*editor::lsp_view(view)).has_value(); }));
        return view;
    }
    static TessarinLspCompletionProvider* provider(TessarinEditorView* view) {
        return editor::lsp_completion_provider(view);
    }

    // completion_task as the provider's populate runs it.
    static tl::expected<base::Ref<GListModel>, std::string> populate(TessarinEditorView* view, int32_t begin,
                                                                     int32_t end, std::string word = "") {
        // The outer optional says whether the callback has run and the expected inside says how it
        // ended. A wait that runs out therefore shows up as the error "nothing came" and not as a
        // server's error.
        std::optional<tl::expected<base::Ref<GListModel>, std::string>> got;
        // The true says that the request has bounds. The word is passed as a function, so the list
        // can be filtered by what it returns when the reply is there and not by a copy made at the
        // start.
        editor::completion_task(
            provider(view), true, begin, end, [word] { return word; },
            [&](auto result) { got = std::move(result); });
        EXPECT_TRUE(test::run_until([&] { return got.has_value(); }));
        return got ? std::move(*got) : tl::unexpected<std::string>("nothing came");
    }

    static editor::CompletionResult request(TessarinEditorView* view, int32_t begin, int32_t end) {
        std::optional<editor::CompletionResult> got;
        // Goes one layer below populate: no word and no filter, so tests see each proposal of the
        // reply along with counters such as range_resolutions.
        editor::request_completion(provider(view), begin, end, [&](auto result) { got = std::move(result); });
        EXPECT_TRUE(test::run_until([&] { return got.has_value(); }));
        return got ? std::move(*got) : tl::unexpected<std::string>("nothing came");
    }
};

// The fake server as clangd: the manager finds it first on PATH, and it
// follows the script the test writes before it opens a C file.
class Completion : public CompletionBase {
protected:
    void SetUp() override {
        const fs::path bin = home_.work() / "bin";
        // A small shell script stands under the name clangd and runs the Python server with two
        // arguments, the script to follow and the log to write. exec replaces the shell, so the
        // process the client starts is the server itself and a kill reaches it.
        test::write_file(bin / "clangd", "#!/bin/sh\nexec '" + test::PYTHON + "' '" +
                                             std::string(TESSARIN_SOURCE_DIR) +
                                             "/tests/fixtures/fake_lsp_server.py' '" + script().string() +
                                             "' '" + log().string() + "'\n");
        fs::permissions(bin / "clangd", fs::perms(0755));
        // The bin folder comes first, so a clangd installed in /usr/bin is not picked. PATH has to
        // be set before the base SetUp, so that what starts there already sees it.
        setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
        CompletionBase::SetUp();
    }
    fs::path script() const { return home_.work() / "script.json"; }
    // The server answers initialize with `capabilities`, then follows `steps`.
    void fake_clangd(const json& steps, const json& capabilities = CAPABILITIES) {
        // The initialize step is put in front for every test, which makes it request 1. The first
        // request of a test's own steps is therefore number 2, and hand-written ids must count
        // from there.
        json all = json::array({{{"expect", "initialize"}, {"reply", {{"capabilities", capabilities}}}}});
        for (const json& step : steps) all.push_back(step);
        test::write_file(script(), all.dump());
    }
};

}  // namespace

TEST_F(Completion, RequestsNameTheTriggerOnlyAfterATriggerCharacter) {
    fake_clangd({{{"expect", "textDocument/completion"}, {"reply", json::array()}},
                 {{"expect", "textDocument/completion"}, {"reply", json::array()}},
                 {{"expect", "textDocument/completion"}, {"reply", json::array()}}});
    TessarinEditorView* view = open_c("int a; obj.\n\u00e9 ob x: ");
    ASSERT_TRUE(provider(view));
    // The text just before the position decides the kind of request. At 11 it ends in "."; at 20
    // it ends in a space, so the colon before that space no longer counts as a trigger.
    ASSERT_TRUE(request(view, 11, 11));  // after "obj."
    ASSERT_TRUE(request(view, 14, 16));  // "ob"
    ASSERT_TRUE(request(view, 20, 20));  // after ": "
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0]["context"], (json{{"triggerKind", 2}, {"triggerCharacter", "."}}));
    EXPECT_EQ(sent[0]["position"], (json{{"line", 0}, {"character", 11}}));
    EXPECT_EQ(sent[1]["context"], (json{{"triggerKind", 1}}));
    // Offset 16 less the line start 12 gives character 4. The é takes two bytes in UTF-8 but one
    // UTF-16 unit, so a position counted in bytes would be 5.
    EXPECT_EQ(sent[1]["position"], (json{{"line", 1}, {"character", 4}}));
    EXPECT_EQ(sent[2]["context"], (json{{"triggerKind", 1}}));
    EXPECT_EQ(sent[0]["textDocument"]["uri"], lsp::path_to_uri(home_.work() / "a.c"));

    // A colon opens the list: "::" begins with it.
    auto* p = GTK_SOURCE_COMPLETION_PROVIDER(provider(view));
    GtkTextIter iter;
    gtk_text_buffer_get_start_iter(editor::text_buffer(view), &iter);
    EXPECT_TRUE(gtk_source_completion_provider_is_trigger(p, &iter, '.'));
    EXPECT_TRUE(gtk_source_completion_provider_is_trigger(p, &iter, ':'));
    // ">" is not among the server's triggers, so it does not open the list, and neither does an
    // ordinary letter.
    EXPECT_FALSE(gtk_source_completion_provider_is_trigger(p, &iter, '>'));
    EXPECT_FALSE(gtk_source_completion_provider_is_trigger(p, &iter, 'a'));
}

TEST_F(Completion, TheListFiltersAsTheWordGrows) {
    // One reply is scripted, so each later change of the word has to be served from the stored
    // items without asking the server again.
    fake_clangd({{{"expect", "textDocument/completion"},
                  {"reply", items({"tab", "list", "String", "first", "stack", "Strange"})}}});
    TessarinEditorView* view = open_c("int s");
    auto model = populate(view, 4, 5, "s");
    ASSERT_TRUE(model) << model.error();
    // "tab" has no "s" and drops out. Names that begin with the word come before those that merely
    // contain it, and within each group capitals sort ahead of small letters, so "Strange" and
    // "String" precede "stack".
    EXPECT_EQ(labels_of(model->get()),
              (std::vector<std::string>{"Strange", "String", "stack", "first", "list"}));
    // The store behind the filtered model keeps the whole reply. Filtering starts from it each
    // time, which lets a shorter word bring items back.
    GListStore* store = editor::completion_store(model->get());
    ASSERT_TRUE(store);
    auto st = base::adopt_ref(editor::completion_model(store, "ST"));
    EXPECT_EQ(labels_of(st.get()), (std::vector<std::string>{"Strange", "String", "stack", "first", "list"}));
    auto str = base::adopt_ref(editor::completion_model(store, "str"));
    // "first", "list" and "stack" have "s" and "t" but no "r" after them, so adding one letter
    // leaves two names.
    EXPECT_EQ(labels_of(str.get()), (std::vector<std::string>{"Strange", "String"}));
    // Back to a shorter word: all of its matches again.
    auto none = base::adopt_ref(editor::completion_model(store, ""));
    // An empty word filters nothing, so even "tab", which the first word had hidden, is back and
    // the count is 6.
    EXPECT_EQ(labels_of(none.get()).size(), 6u);
    auto gone = base::adopt_ref(editor::completion_model(store, "strx"));
    EXPECT_TRUE(labels_of(gone.get()).empty());
    // A plain store is not a filtered completion model, so asking for the store behind it gives
    // null.
    EXPECT_FALSE(editor::completion_store(G_LIST_MODEL(store)));
}

TEST_F(Completion, OnlyTheNewestRefreshOfAnIncompleteListIsShown) {
    // initialize is request 1, the populate 2, the refreshes 3 and 4; the
    // replies to the refreshes come newest first, then a last request shows
    // that both were read.
    fake_clangd({{{"expect", "textDocument/completion"}, {"reply", items({"a1"}, true)}},
                 {{"expect", "textDocument/completion"}},
                 {{"expect", "textDocument/completion"}},
                 {{"send", reply_to(4, items({"newest"}, true))}},
                 {{"send", reply_to(3, items({"older"}))}},
                 {{"expect", "textDocument/completion"}, {"reply", json::array()}}});
    TessarinEditorView* view = open_c("int a");
    auto model = populate(view, 4, 5, "a");
    ASSERT_TRUE(model) << model.error();
    // The flag comes from isIncomplete in the populate's reply. Without it, refresh_if_incomplete
    // would have no reason to send the two requests below.
    EXPECT_TRUE(editor::completion_incomplete(provider(view)));

    std::vector<std::vector<std::string>> shown;
    // A target pairs a function that gives the current word with one that receives the new model.
    // The word is empty here so that filtering cannot hide a wrong label.
    const auto target = [&] {
        return editor::CompletionTarget{[] { return std::string(); },
                                        [&](GListModel* m) { shown.push_back(labels_of(m)); }};
    };
    editor::refresh_if_incomplete(provider(view), 4, 5, target());
    editor::refresh_if_incomplete(provider(view), 4, 5, target());
    // The server sends both held replies before it answers this request, and they arrive in order
    // on one connection. Once this returns, the late reply 3 has been read, so its absence below
    // means it was dropped and not merely slow.
    ASSERT_TRUE(request(view, 4, 5));
    EXPECT_EQ(shown, (std::vector<std::vector<std::string>>{{"newest"}}));
    // "older" was sent as a complete list and "newest" as an incomplete one. The flag still being
    // true shows that the dropped reply did not change the state either.
    EXPECT_TRUE(editor::completion_incomplete(provider(view)));
}

TEST_F(Completion, FailedRequestsEndThePopulateWithTheirError) {
    fake_clangd(
        {{{"expect", "textDocument/completion"}, {"reply_error", {{"code", -32603}, {"message", "boom"}}}},
         {{"expect", "textDocument/completion"}}});
    TessarinEditorView* view = open_c("int a");
    auto failed = populate(view, 4, 5);
    ASSERT_FALSE(failed);
    // The server's own message is passed on unchanged, without its code.
    EXPECT_EQ(failed.error(), "boom");

    // A silent server: the client gives up at the limit.
    editor::set_completion_reply_limit(provider(view), 50ms);
    auto silent = populate(view, 4, 5);
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error(), "clangd did not answer");

    // A stopped server fails at once; no server and no bounds give nothing.
    auto client = manager().client_for_view(*editor::lsp_view(view));
    // The process is killed from outside, so the client has to notice the end by itself. The wait
    // for Stopped comes before the next request, which would otherwise race with that and could
    // end in a different error.
    ASSERT_EQ(::kill(client->process_group(), SIGKILL), 0);
    ASSERT_TRUE(test::run_until([&] { return client->state() == lsp::ClientState::Stopped; }));
    auto stopped = populate(view, 4, 5);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), "clangd is not running");

    TessarinEditorView* text = open_file(home_.work() / "notes.txt", "no server");
    // A view without a server gives an empty list and no error, so completion in a text file stays
    // quiet.
    auto empty = populate(text, 0, 2);
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(g_list_model_get_n_items(empty->get()), 0u);
    std::optional<tl::expected<base::Ref<GListModel>, std::string>> unbounded;
    // With false there are no bounds, and the numbers after it are not used as a word. The result
    // is checked right after the call, with no wait, so the callback has to run before
    // completion_task returns.
    editor::completion_task(
        provider(view), false, 0, 0, [] { return std::string(); }, [&](auto r) { unbounded = std::move(r); });
    ASSERT_TRUE(unbounded && *unbounded);
    EXPECT_EQ(g_list_model_get_n_items(unbounded->value().get()), 0u);
}

TEST_F(Completion, EditRangesResolveOncePerRangeAndBadOnesFallBack) {
    json list = json::array();
    const json range = {{"start", {{"line", 0}, {"character", 4}}}, {"end", {{"line", 0}, {"character", 6}}}};
    // Fifty items share one range, as a server commonly sends for one word. Turning it into
    // offsets once per item would be repeated work.
    for (int i = 0; i < 50; ++i)
        list.push_back(
            {{"label", "m" + std::to_string(i)}, {"textEdit", {{"range", range}, {"newText", "m"}}}});
    // The line is the largest 32-bit unsigned value, far past the document, so this range cannot
    // be placed. It also checks that such a number does not wrap round to a valid line.
    list.push_back(
        {{"label", "far"},
         {"textEdit",
          {{"range", {{"start", {{"line", 4294967295u}, {"character", 0}}}, {"end", range["end"]}}},
           {"newText", "far"}}}});
    fake_clangd({{{"expect", "textDocument/completion"}, {"reply", list}}});
    TessarinEditorView* view = open_c("int ab");
    auto reply = request(view, 4, 6);
    ASSERT_TRUE(reply) << reply.error();
    // One resolution serves the fifty equal ranges and one is spent on "far". A range that fails
    // still counts as an attempt.
    EXPECT_EQ(reply->range_resolutions, 2u);
    // "far" sorts first.
    auto first = base::adopt_ref(G_OBJECT(g_list_model_get_item(G_LIST_MODEL(reply->proposals.get()), 1)));
    const auto& data = editor::proposal_data(TESSARIN_LSP_PROPOSAL(first.get()));
    EXPECT_EQ(data.item.label, "m0");
    EXPECT_TRUE(data.range_resolved);
    EXPECT_EQ(std::pair(data.range_start, data.range_end), std::pair(4, 6));
    EXPECT_EQ(data.request_offset, 6);
    auto far = base::adopt_ref(G_OBJECT(g_list_model_get_item(G_LIST_MODEL(reply->proposals.get()), 0)));
    // Looks "far" up by its label, so the check below does not depend on where sorting put it.
    for (guint i = 0; i < 51; ++i) {
        auto item = base::adopt_ref(G_OBJECT(g_list_model_get_item(G_LIST_MODEL(reply->proposals.get()), i)));
        if (editor::proposal_data(TESSARIN_LSP_PROPOSAL(item.get())).item.label == "far") far = item;
    }
    EXPECT_FALSE(editor::proposal_data(TESSARIN_LSP_PROPOSAL(far.get())).range_resolved);
}

namespace {

// A proposal as a reply to a request at `request` would hold it.
base::Ref<TessarinLspProposal> proposal(const json& item, int32_t request, uint64_t version = 0,
                                        std::optional<std::pair<int32_t, int32_t>> range = std::nullopt) {
    lsp::ProposalData data;
    // The result is dereferenced without a check, so the JSON passed in must be a readable
    // completion item, with a label at least.
    data.item = *lsp::read_completion_item(item);
    data.request_offset = request;
    data.request_version = version;
    data.encoding = lsp::PositionEncoding::Utf16;
    // Without a range, the bounds given to activate_proposal decide what is replaced. With one,
    // the range wins, and request and version say which state of the text it refers to.
    if (range) {
        data.range_resolved = true;
        data.range_start = range->first;
        data.range_end = range->second;
    }
    return base::adopt_ref(editor::new_lsp_proposal(std::move(data)));
}

void place_cursor(TessarinEditorView* view, int32_t offset) {
    GtkTextIter iter;
    gtk_text_buffer_get_iter_at_offset(editor::text_buffer(view), &iter, offset);
    gtk_text_buffer_place_cursor(editor::text_buffer(view), &iter);
}

int32_t cursor_offset(TessarinEditorView* view) {
    auto iter = editor::cursor_iter(view);
    // Offsets are not negative, so -1 for a view without a cursor cannot match an expected
    // position.
    return iter ? gtk_text_iter_get_offset(&*iter) : -1;
}

}  // namespace

TEST_F(Completion, AServerWithoutCompletionHearsOfTypingOnlyAfterThePause) {
    // The capabilities ask for text synchronisation but name no completionProvider, so the request
    // below has nothing to ask the server.
    fake_clangd(json::array(), {{"textDocumentSync", 1}});
    TessarinEditorView* view = open_c("int a");
    place_cursor(view, 5);
    editor::insert_at_cursor(view, "b");
    // Before a real completion request the server would need the latest text. Here nothing is
    // sent, so the typed "b" must not be pushed out early for it.
    auto reply = request(view, 4, 6);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(g_list_model_get_n_items(G_LIST_MODEL(reply->proposals.get())), 0u);
    // Closed before the pause ends: the server never needed the edit.
    manager().detach_view(*editor::lsp_view(view));
    const auto methods = [&] {
        std::vector<std::string> out;
        for (auto& m : test::logged_messages(log())) out.push_back(m.value("method", ""));
        return out;
    };
    // didClose marks the end of what concerns this document. The log keeps the order of messages,
    // so once it is there any earlier didChange is there as well and the count below is final.
    ASSERT_TRUE(test::run_until([&] {
        const auto now = methods();
        return std::find(now.begin(), now.end(), "textDocument/didClose") != now.end();
    }));
    const auto seen = methods();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "textDocument/didChange"), 0)
        << "typing was flushed early";
}

TEST_F(Completion, ChoosingInsertsPlainSnippetOrUnescapedTextAndAsksForTheSignature) {
    int signature_requests = 0;
    auto signature = base::adopt_ref(g_simple_action_new("signature-help", nullptr));
    // The test puts its own action under the name "signature-help" into the window, where adding
    // replaces an action of the same name, so requests can be counted without a server.
    base::connect<void(GSimpleAction*, GVariant*)>(signature.get(), "activate",
                                                   [&](GSimpleAction*, GVariant*) { ++signature_requests; });
    g_action_map_add_action(G_ACTION_MAP(window_.get()), G_ACTION(signature.get()));

    struct Case {
        const char* name;
        json item;
        const char* expected;
        int32_t cursor;
        bool signature;
    };
    // The word "st" is replaced from offset 4. For the first case the 11 characters inserted put
    // the cursor at 15; in the snippet, "strncpy(" is 8 long, so the cursor stops at 12, the first
    // place. Unescaping turns seven characters of text and two backslashes' worth of marks into
    // "s{x}()", 6 long, so the cursor is at 10. The signature is asked for where the cursor ends
    // inside an open parenthesis, not after a closed pair or a bare name.
    const Case cases[] = {
        {"plain keeps its backslashes",
         {{"label", "strn"}, {"insertText", "strncpy(a\\{"}},
         "x = strncpy(a\\{;",
         15,
         true},
        {"snippet with places",
         {{"label", "strn"}, {"insertText", "strncpy(${1:dest}, $2)$0"}, {"insertTextFormat", 2}},
         "x = strncpy(dest, );",
         12,
         true},
        {"snippet without places unescaped",
         {{"label", "s"}, {"insertText", "s\\{x\\}()"}, {"insertTextFormat", 2}},
         "x = s{x}();",
         10,
         false},
        {"opening parenthesis alone", {{"label", "("}, {"insertText", "("}}, "x = (;", 5, true},
        {"no call", {{"label", "strlen"}}, "x = strlen;", 10, false},
    };
    for (const Case& c : cases) {
        TessarinEditorView* view = open_file(home_.work() / (std::string(c.name) + ".txt"), "x = st;");
        ASSERT_TRUE(editor::lsp_completion_provider(view)) << c.name;
        place_cursor(view, 6);
        // The counter runs on through all the cases, so each one compares the difference.
        const int before = signature_requests;
        editor::activate_proposal(provider(view), proposal(c.item, 6).get(), 4, 6);
        EXPECT_EQ(editor::document_text(view), c.expected) << c.name;
        EXPECT_EQ(cursor_offset(view), c.cursor) << c.name;
        EXPECT_EQ(signature_requests - before, c.signature ? 1 : 0) << c.name;
    }
}

TEST_F(Completion, WhatWasTypedAfterTheRequestIsReplacedToo) {
    // The request was made with the cursor at 100 and a range 95…100; two
    // letters were typed before the choice.
    std::string line(95, ' ');
    line += "abcde";
    TessarinEditorView* view = open_file(home_.work() / "long.txt", line + ";");
    // Taken before the two letters are typed. It ties the range to the text of the request, so the
    // later insertion can be told apart and added to the range.
    const uint64_t version = editor::document(view).version();
    place_cursor(view, 100);
    editor::insert_at_cursor(view, "fg");
    // The range 95 to 100 grows by the two typed letters to 95 to 102, so "abcdefg" is replaced.
    // The bounds passed here start at 97; if they were used instead, "ab" would be left in front
    // of "word".
    editor::activate_proposal(provider(view), proposal({{"label", "word"}}, 100, version, {{95, 100}}).get(),
                              97, 102);
    EXPECT_EQ(editor::document_text(view), std::string(95, ' ') + "word;");
}

TEST_F(Completion, AnEditRangePastTheLineEndKeepsTheLineBreakWhenAKeyCameWhileTheRequestWaited) {
    // Ranges placed in the line as the request saw it, then grown by what
    // was typed meanwhile.
    const auto edit = [](uint32_t from, uint32_t to) {
        return json{
            {"range",
             {{"start", {{"line", 1}, {"character", from}}}, {"end", {{"line", 1}, {"character", to}}}}},
            {"newText", "REPLACED"}};
    };
    struct Case {
        const char* name;
        json text_edit;
        const char* expected;
    };
    const Case cases[] = {
        {"the end past the line's end", edit(4, 99), "{\n    REPLACED\n}"},
        {"the end at the request", edit(4, 6), "{\n    REPLACED\n}"},
        {"a range on another line falls back to the word",
         {{"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 2}, {"character", 1}}}}},
          {"newText", "REPLACED"}},
         "{\n    REPLACED\n}"},
    };
    // Every reply offers all of them: the view's own completion may ask too.
    json offered = json::array();
    // The label doubles as the key by which each case finds its own item in the shared reply.
    for (const Case& c : cases) offered.push_back({{"label", c.name}, {"textEdit", c.text_edit}});
    json steps = json::array();
    // Many equal steps are prepared because requests of the view's own may use some up, and the
    // script is followed in order.
    for (int i = 0; i < 40; ++i) steps.push_back({{"expect", "textDocument/completion"}, {"reply", offered}});
    fake_clangd(steps);
    TessarinEditorView* view = open_c("{\n    fo\n}");
    for (const Case& c : cases) {
        gtk_text_buffer_set_text(editor::text_buffer(view), "{\n    fo\n}", -1);
        place_cursor(view, 8);
        std::optional<editor::CompletionResult> got;
        editor::request_completion(provider(view), 6, 8, [&](auto result) { got = std::move(result); });
        // A key typed before the reply is read.
        editor::insert_at_cursor(view, "o");
        ASSERT_TRUE(test::run_until([&] { return got.has_value(); })) << c.name;
        ASSERT_TRUE(*got) << c.name << ": " << got->error();
        GListModel* proposals = G_LIST_MODEL((*got)->proposals.get());
        base::Ref<GObject> item;
        for (guint i = 0; i < g_list_model_get_n_items(proposals); ++i) {
            auto candidate = base::adopt_ref(G_OBJECT(g_list_model_get_item(proposals, i)));
            if (editor::proposal_data(TESSARIN_LSP_PROPOSAL(candidate.get())).item.label == c.name)
                item = candidate;
        }
        ASSERT_TRUE(item) << c.name;
        // The word is now "foo", 6 to 9. Character 99 is first cut to the line's end at 8 and then
        // grown by the typed letter to 9, so the line break stays. Growing first and cutting later
        // could take the break along. The range over several lines is not used, and the same 6 to
        // 9 is replaced.
        editor::activate_proposal(provider(view), TESSARIN_LSP_PROPOSAL(item.get()), 6, 9);
        EXPECT_EQ(editor::document_text(view), c.expected) << c.name;
    }
}

namespace {

// The texts of the completion list of a view while it is shown.
std::vector<std::string> shown_texts(TessarinEditorView* view) {
    std::vector<std::string> out;
    GtkWidget* text = GTK_WIDGET(editor::view_state(view).text_view);
    // GtkSourceView does not make the list's type public, so it is recognised by its type name
    // among the children of the text view. Hidden lists are passed over, which makes an empty
    // result mean that nothing is shown.
    for (GtkWidget* c = gtk_widget_get_first_child(text); c; c = gtk_widget_get_next_sibling(c))
        if (std::string(G_OBJECT_TYPE_NAME(c)) == "GtkSourceCompletionList" && gtk_widget_get_visible(c))
            label_texts(c, out);
    return out;
}

bool shows(TessarinEditorView* view, const std::string& text) {
    const auto texts = shown_texts(view);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

}  // namespace

TEST_F(Completion, CtrlSpaceShowsTheServersProposalsAndEscapeOrLosingFocusHidesThem) {
    const json reply = json::array({{{"label", "alpha_one"}, {"detail", "int"}, {"kind", 6}},
                                    {{"label", "alpha_two"}, {"documentation", "The second.\n\nMore."}}});
    // Each opening of the list sends its own request, so there is one step for each of the two
    // openings.
    fake_clangd({{{"expect", "textDocument/completion"}, {"reply", reply}},
                 {{"expect", "textDocument/completion"}, {"reply", reply}}});
    TessarinEditorView* view = open_c("int al");
    // The window has to be active and the text focused before the list is opened, since losing
    // either is what closes it.
    ASSERT_TRUE(test::make_active(GTK_WINDOW(window_.get())));
    place_cursor(view, 6);
    gtk_widget_grab_focus(GTK_WIDGET(editor::view_state(view).text_view));

    g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "show-completions", nullptr);
    // Waits for the detail "int" as well as the label, because a row's cells need not be filled at
    // the same moment.
    ASSERT_TRUE(test::run_until([&] { return shows(view, "alpha_one") && shows(view, "int"); }))
        << testing::PrintToString(shown_texts(view));
    EXPECT_TRUE(shows(view, "int"));
    // Returning true tells the key handling that Escape was used up by closing the list. The list
    // is gone at once, so no wait is needed.
    EXPECT_TRUE(editor::on_escape_hide_completion(view, GDK_KEY_Escape, GdkModifierType(0)));
    EXPECT_FALSE(editor::completion_visible(view));

    g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "show-completions", nullptr);
    ASSERT_TRUE(test::run_until([&] { return shows(view, "alpha_two"); }));
    // Making a second window active takes the focus from the first. Hiding follows from that
    // event, so here it has to be waited for.
    auto other = open();
    ASSERT_TRUE(test::make_active(GTK_WINDOW(other.get())));
    EXPECT_TRUE(test::run_until([&] { return !editor::completion_visible(view); }));
    // Neither way of closing may insert a proposal.
    EXPECT_EQ(editor::document_text(view), "int al");
}

// A list left open closes when the bottom panel takes over (a build shows
// its page, the debugger its own) or the keyboard leaves the text (a Run's
// terminal takes it); before, it stayed over the text and the panel.
TEST_F(Completion, TheListClosesWhenThePanelTakesOverOrTheKeyboardLeavesTheText) {
    const json reply = json::array({{{"label", "alpha_one"}}, {{"label", "alpha_two"}}});
    const json step = {{"expect", "textDocument/completion"}, {"reply", reply}};
    // One scripted reply for each case below, as each opens the list once.
    fake_clangd({step, step, step, step});
    TessarinEditorView* view = open_c("int al");
    ASSERT_TRUE(test::make_active(GTK_WINDOW(window_.get())));
    TessarinTerminalPanel* panel = ui::terminal_panel_of(window_.get());
    ASSERT_TRUE(panel);
    // A page of the test's own gives the cases something to switch to that is neither a terminal
    // nor the build.
    ui::add_page(panel, "tool", "Tool", gtk_label_new("output"));
    GtkWidget* text = GTK_WIDGET(editor::view_state(view).text_view);
    GtkNotebook* pages = ui::terminal_panel_notebook(panel);
    auto build = [&] { g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "build", nullptr); };
    struct Case {
        const char* way;
        bool panel_shown;  // before the list opens
        std::function<void()> act;
        bool build_page_first = false;  // the Build page in front before the list opens
    };
    // The four ways differ in what there is to notice: the panel becoming visible, a page change
    // in a visible panel, the focus moving, and a build whose page is in front already, so that no
    // page change happens.
    const Case cases[] = {
        {"the panel shown at a page", false, [&] { ui::show_page(panel, "tool"); }},
        {"another page of the shown panel", true, [&] { ui::show_page(panel, "tool"); }},
        {"the keyboard in a terminal", true,
         [&] { gtk_widget_grab_focus(GTK_WIDGET(ui::panel_terminals(panel).front())); }},
        {"a build with its page in front", true, build, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        // Page 0 is put in front first, so that showing "tool" is a real change of page even after
        // an earlier case left it in front.
        gtk_notebook_set_current_page(pages, 0);
        if (c.build_page_first) build();
        // Set after the possible build, which may change whether the panel is shown, so the case
        // starts from the state it names.
        gtk_widget_set_visible(GTK_WIDGET(panel), c.panel_shown);
        place_cursor(view, 6);
        gtk_widget_grab_focus(text);
        g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "show-completions", nullptr);
        ASSERT_TRUE(test::run_until([&] { return shows(view, "alpha_one"); }));
        c.act();
        EXPECT_TRUE(test::run_until([&] { return !editor::completion_visible(view); }));
        // Closing the list must leave the text alone, whichever way it was closed.
        EXPECT_EQ(editor::document_text(view), "int al");
    }
}

// A character that ends the word, typed or typed over as a closer, closes
// the list: the Return after it starts a new line instead of completing.
TEST_F(Completion, AWordEndingCharacterClosesTheListAndReturnStartsALine) {
    const json reply = json::array({{{"label", "text_length"}}, {{"label", "text_width"}}});
    fake_clangd({{{"expect", "textDocument/completion"}, {"reply", reply}},
                 {{"expect", "textDocument/completion"}, {"reply", reply}}});
    TessarinEditorView* view = open_c("");
    ASSERT_TRUE(test::make_active(GTK_WINDOW(window_.get())));
    struct Case {
        const char* text;
        // In both texts offset 13 is right after "te", the word being completed.
        int32_t caret;
        const char* key;
        const char* expected;
    } cases[] = {
        // Auto-closing put the ")" there: typing it steps over.
        {"x = escape(te)", 13, "parenright", "x = escape(te)\n"},
        {"x = escape(te", 13, "space", "x = escape(te \n"},
    };
    for (const Case& c : cases) {
        // Replaces the text of the one open file, so both cases use the same server and take its
        // two scripted replies in turn.
        gtk_text_buffer_set_text(editor::text_buffer(view), c.text, -1);
        place_cursor(view, c.caret);
        gtk_widget_grab_focus(GTK_WIDGET(editor::view_state(view).text_view));
        g_action_group_activate_action(G_ACTION_GROUP(window_.get()), "show-completions", nullptr);
        ASSERT_TRUE(test::run_until([&] { return shows(view, "text_length"); })) << c.key;
        ASSERT_TRUE(test::press_keys({c.key}));
        // The list has to be gone before Return is pressed. While it is open, Return would choose
        // a proposal and the text would not gain a line.
        EXPECT_TRUE(test::run_until([&] { return !editor::completion_visible(view); })) << c.key;
        ASSERT_TRUE(test::press_keys({"Return"}));
        // In the first case the ")" is stepped over, so there is still one of them and the new
        // line follows it. In the second the space is inserted.
        EXPECT_TRUE(test::run_until([&] { return editor::document_text(view) == c.expected; }))
            << c.key << ": " << editor::document_text(view);
    }
}

TEST_F(Completion, RowsShowKindIconLabelDetailAndTheFirstParagraph) {
    lsp::ProposalData data;
    data.item = *lsp::read_completion_item({{"label", "getString"},
                                            {"kind", 8},
                                            {"detail", "char *"},
                                            {"documentation", "Gives the\n   string.\n\nSecond part."}});
    // Fills one cell for one column and turns what it shows into a string: a label's text, an
    // icon's name after "icon ", or nothing. This way glyphs, icons and blank cells can be
    // compared alike.
    const auto cell_text = [&](GtkSourceCompletionColumn column, std::string_view word = "") {
        auto cell = base::sink_ref(GTK_SOURCE_COMPLETION_CELL(
            g_object_new(GTK_SOURCE_TYPE_COMPLETION_CELL, "column", column, nullptr)));
        editor::display_proposal(data, word, cell.get());
        GtkWidget* child = gtk_source_completion_cell_get_widget(cell.get());
        if (GTK_IS_LABEL(child)) return std::string(gtk_label_get_text(GTK_LABEL(child)));
        if (GTK_IS_IMAGE(child) && gtk_image_get_icon_name(GTK_IMAGE(child)))
            return "icon " + std::string(gtk_image_get_icon_name(GTK_IMAGE(child)));
        return std::string();
    };
    // One glyph for the kind: the toolkit's class icon is a letter between
    // braces, drawn at a row's size as one glyph over another.
    EXPECT_EQ(cell_text(GTK_SOURCE_COMPLETION_COLUMN_ICON), "c");
    EXPECT_EQ(cell_text(GTK_SOURCE_COMPLETION_COLUMN_BEFORE), "");
    // The typed word "gs" matches "g" and "S" apart from each other, and the shown label must
    // still read as the plain name.
    EXPECT_EQ(cell_text(GTK_SOURCE_COMPLETION_COLUMN_TYPED_TEXT, "gs"), "getString");
    EXPECT_EQ(cell_text(GTK_SOURCE_COMPLETION_COLUMN_AFTER), "char *");
    // The comment column takes the text up to the first blank line and folds the line break and
    // indentation in it into one space. The details column below keeps the documentation as it
    // came, with the detail in front.
    EXPECT_EQ(cell_text(GTK_SOURCE_COMPLETION_COLUMN_COMMENT), "Gives the string.");
    EXPECT_EQ(cell_text(GTK_SOURCE_COMPLETION_COLUMN_DETAILS),
              "char *\n\nGives the\n   string.\n\nSecond part.");
    // The same lambda reads data by reference, so giving it a new item is enough for the next
    // checks.
    data.item = *lsp::read_completion_item({{"label", "compute"}, {"kind", 3}});
    EXPECT_EQ(cell_text(GTK_SOURCE_COMPLETION_COLUMN_ICON), "\u0192");
    data.item = *lsp::read_completion_item({{"label", "point"}, {"kind", 22}});
    // This kind is drawn with a named icon, not a glyph, so the result carries the "icon " prefix.
    EXPECT_EQ(cell_text(GTK_SOURCE_COMPLETION_COLUMN_ICON), "icon lang-struct-symbolic");
    data.item = *lsp::read_completion_item({{"label", "if"}, {"kind", 14}});
    // A kind without a picture leaves the cell blank. With neither detail nor documentation, the
    // details text is empty as well and not just the blank line that would separate them.
    EXPECT_EQ(cell_text(GTK_SOURCE_COMPLETION_COLUMN_ICON), "");
    EXPECT_EQ(cell_text(GTK_SOURCE_COMPLETION_COLUMN_AFTER), "");
    EXPECT_EQ(cell_text(GTK_SOURCE_COMPLETION_COLUMN_DETAILS), "");
}

// The real clangd and pylsp, and no other server this machine has (a Python
// server ahead of pylsp would answer for it).
class CompletionReal : public CompletionBase {
protected:
    void SetUp() override {
        // Comes before the base SetUp, so the choice of programs is in place before any server is
        // looked for.
        test::use_only_programs(home_.work() / "bin", {"clangd", "pylsp", "git"});
        CompletionBase::SetUp();
    }
};

TEST_F(CompletionReal, ClangdOffersMembersAfterDotAndArrowAndASnippetCall) {
    const fs::path project = home_.work() / "project";
    test::write_file(project / "compile_commands.json", "[]\n");
    const std::string text =
        "#include <string.h>\n"
        "struct point { int x_pos; int y_pos; };\n"
        "void f(struct point *p, struct point q, char *d) {\n"
        "  p->\n"
        "  ;\n"
        "  q.\n"
        "  ;\n"
        "  strn\n"
        "  ;\n"
        "}\n";
    TessarinEditorView* view = open_file(project / "a.c", text);
    ASSERT_TRUE(test::run_until(
        [&] { return manager().capabilities_for_view(*editor::lsp_view(view)).has_value(); }));
    const auto offset_after = [&](const std::string& what) {
        // Turns a byte position into a character offset, as the buffer counts. It takes the first
        // match and does not check for none, so the string must be in the text and occur first at
        // the place meant; "strn" does, as "string" and "struct" do not contain it.
        return int32_t(g_utf8_strlen(text.c_str(), glong(text.find(what) + what.size())));
    };
    for (const char* trigger : {"p->", "q."}) {
        const int32_t at = offset_after(trigger);
        // Until clangd has parsed the file it answers from the words of the text.
        std::vector<std::string> labels;
        // A new request is sent on each round, since an answer given before the file was parsed
        // will not improve by itself. The exact pair is compared, so extra words from the text
        // keep the loop going. The last answer or error is kept for the message.
        EXPECT_TRUE(test::run_until([&] {
            auto model = populate(view, at, at);
            labels = model ? labels_of(model->get()) : std::vector<std::string>{model.error()};
            return labels == std::vector<std::string>{"x_pos", "y_pos"};
        })) << trigger
            << ": " << testing::PrintToString(labels);
    }
    const auto sent = requests();  // the fake's log stays empty: nothing to read
    EXPECT_TRUE(sent.empty());

    // "strn": strncpy as a snippet with its parameters as places.
    const int32_t end = offset_after("strn");
    // "strn" is four characters long, so the word starts at end - 4.
    auto model = populate(view, end - 4, end, "strn");
    ASSERT_TRUE(model) << model.error();
    base::Ref<TessarinLspProposal> chosen;
    for (guint i = 0; i < g_list_model_get_n_items(model->get()); ++i) {
        auto item = base::adopt_ref(TESSARIN_LSP_PROPOSAL(g_list_model_get_item(model->get(), i)));
        // clangd's label holds the parameters too, so the name is matched with its opening
        // parenthesis, which keeps out longer names that begin the same way.
        if (editor::proposal_data(item.get()).item.label.starts_with("strncpy(")) chosen = item;
    }
    ASSERT_TRUE(chosen);
    EXPECT_TRUE(editor::proposal_data(chosen.get()).item.is_snippet);
    EXPECT_EQ(editor::proposal_data(chosen.get()).item.kind, 3u);
    editor::activate_proposal(provider(view), chosen.get(), end - 4, end);
    const std::string now = editor::document_text(view);
    // The first parameter's text appears as the content of its place, and no "${" may be left
    // over, which would mean the snippet went in as plain text.
    EXPECT_NE(now.find("  strncpy(char *"), std::string::npos) << now;
    EXPECT_EQ(now.find("${"), std::string::npos) << now;
}

TEST_F(CompletionReal, PylspCompletesModuleMembersAsPlainText) {
    const fs::path project = home_.work() / "py";
    test::write_file(project / "setup.py", "");
    const std::string text = "import os\nos.pa";
    TessarinEditorView* view = open_file(project / "a.py", text);
    manager().on_trust_folder(project);
    ASSERT_TRUE(test::run_until(
        [&] { return manager().capabilities_for_view(*editor::lsp_view(view)).has_value(); }));
    auto capabilities = manager().capabilities_for_view(*editor::lsp_view(view));
    EXPECT_NE(std::find(capabilities->completion_trigger_characters.begin(),
                        capabilities->completion_trigger_characters.end(), "."),
              capabilities->completion_trigger_characters.end());
    // A loaded machine can keep pylsp's first answer (it reads the module)
    // past the request's limit; the next request finds it read.
    std::vector<std::string> labels;
    ASSERT_TRUE(test::run_until([&] {
        auto model = populate(view, 13, 15, "pa");
        labels = model ? labels_of(model->get()) : std::vector<std::string>{};
        return !labels.empty();
    }));
    // Proposals that begin with the typed letters must be first; the case is ignored because the
    // module also has names in other cases.
    EXPECT_EQ(base::lower_case(labels.front().substr(0, 2)), "pa") << testing::PrintToString(labels);
    EXPECT_NE(std::find(labels.begin(), labels.end(), "path"), labels.end())
        << testing::PrintToString(labels);
}

TEST_F(Completion, OtherEditsGoInTheSameUndoStepUnlessTheTextChangedElsewhere) {
    // The extra edit inserts an include line at the very start, well away from the word. It is
    // therefore placed by the server against the text it knew, which is why changes elsewhere
    // matter.
    const json item = {{"label", "strlen"},
                       {"additionalTextEdits", json::array({{{"range",
                                                              {{"start", {{"line", 0}, {"character", 0}}},
                                                               {"end", {{"line", 0}, {"character", 0}}}}},
                                                             {"newText", "#include <string.h>\n"}}})}};
    std::vector<std::string> statuses;
    for (const bool elsewhere : {false, true}) {
        TessarinEditorView* view =
            open_file(home_.work() / (elsewhere ? "b.c" : "a.c"), "int main(void) {\n  st\n}\n");
        // The vector is shared by both rounds. The first must leave it empty, so the single
        // message at the end can come just from the second.
        editor::set_status_hook(view, [&](const std::string& s) { statuses.push_back(s); });
        const uint64_t version = editor::document(view).version();
        // Typed after the request: inside the replaced word.
        place_cursor(view, 21);
        // Before typing, "st" spans 19 to 21. The "r" makes it 19 to 22, which is inside the word
        // being replaced and so does not stop the extra edit.
        editor::insert_at_cursor(view, "r");
        if (elsewhere) {
            place_cursor(view, 0);
            editor::insert_at_cursor(view, "/* x */");
        }
        const int32_t shift = elsewhere ? 7 : 0;
        editor::activate_proposal(provider(view), proposal(item, 21, version).get(), 19 + shift, 22 + shift);
        if (!elsewhere) {
            EXPECT_EQ(editor::document_text(view), "#include <string.h>\nint main(void) {\n  strlen\n}\n");
            EXPECT_TRUE(statuses.empty());
            // One Undo takes both back.
            gtk_text_buffer_undo(editor::text_buffer(view));
            // The undo gives back "str", not "st": the typed letter is a step of its own, while
            // the inserted name and the include line go together.
            EXPECT_EQ(editor::document_text(view), "int main(void) {\n  str\n}\n");
        } else {
            // The word is still completed, but the include is left out because its position refers
            // to text that has since changed, and the status tells the user so.
            EXPECT_EQ(editor::document_text(view), "/* x */int main(void) {\n  strlen\n}\n");
            EXPECT_EQ(statuses, (std::vector<std::string>{std::string(editor::OTHER_EDITS_LEFT_OUT)}));
        }
    }
}
