/*
 * Checks how JSON-RPC messages from a language server are sorted, answered and turned into
 * progress entries, and how outgoing ones are built. Incoming text is parsed, classified into a
 * variant and flattened to one line that a table can compare. Answers are compared as dumped text,
 * which is stable because nlohmann::json sorts object keys. In the tests of requests and progress,
 * later steps rely on what earlier calls left in the captured variables or the progress vector, so
 * their order matters.
 */
#include "lsp/messages.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tessarin;
using json = nlohmann::json;

namespace {

// A classified message in words, so that a table can say what it expects.
std::string kind_of(const lsp::ServerMessage& message) {
    // std::visit compiles only if every alternative of the variant has a matching overload, so a
    // new message type needs one here. Request ids are dumped as JSON, which keeps a text id apart
    // from a number.
    struct Describe {
        std::string operator()(const lsp::IgnoredMessage&) const { return "ignored"; }
        std::string operator()(const lsp::ServerReply& r) const {
            return "reply " + std::to_string(r.id) +
                   (r.outcome ? " result " + r.outcome->dump() : " error " + r.outcome.error());
        }
        std::string operator()(const lsp::ServerRequest& r) const {
            return "request " + r.id.dump() + " " + r.method + " " + r.params.dump();
        }
        std::string operator()(const lsp::ServerNotification& n) const {
            return "notification " + n.method + " " + n.params.dump();
        }
    };
    return std::visit(Describe{}, message);
}

std::string classify(const char* text) {
    return kind_of(lsp::classify_server_message(json::parse(text)));
}

}  // namespace

TEST(ServerMessages, AreClassifiedByMethodAndId) {
    // A string method decides first: with an id member, even null, the message is a request,
    // without one a notification. Otherwise an integer id makes it a reply, and an error member
    // wins over a result, even when the error is null. Reply ids have to fit a signed 64-bit
    // integer: 9223372036854775807 is accepted, one more is ignored, as are 7.0 and "7".
    const std::vector<std::pair<const char*, std::string>> cases = {
        {R"({"jsonrpc":"2.0","id":7,"result":{"a":1}})", R"(reply 7 result {"a":1})"},
        {R"({"id":7})", "reply 7 result null"},
        {R"({"id":7,"result":1,"error":{"code":1,"message":"boom"}})", "reply 7 error boom"},
        {R"({"id":7,"error":null})", "reply 7 error request failed"},
        {R"({"id":7,"error":{"code":1}})", "reply 7 error request failed"},
        {R"({"id":7,"error":{"message":5}})", "reply 7 error request failed"},
        {R"({"id":-4,"result":1})", "reply -4 result 1"},
        {R"({"id":"7","result":1})", "ignored"},
        {R"({"id":7.0,"result":1})", "ignored"},
        {R"({"id":9223372036854775808,"result":1})", "ignored"},
        {R"({"id":9223372036854775807,"result":1})", "reply 9223372036854775807 result 1"},
        {R"({"id":null,"result":1})", "ignored"},
        {R"({"method":5,"id":3,"result":1})", "reply 3 result 1"},
        {R"({"method":"window/workDoneProgress/create","id":"t1","params":{"token":1}})",
         R"(request "t1" window/workDoneProgress/create {"token":1})"},
        {R"({"method":"x/y","id":null})", "request null x/y null"},
        {R"({"method":"textDocument/publishDiagnostics","params":{"uri":"file:///a"}})",
         R"(notification textDocument/publishDiagnostics {"uri":"file:///a"})"},
        {R"({"method":"$/progress"})", "notification $/progress null"},
        {R"({"jsonrpc":"2.0"})", "ignored"},
        {R"([{"id":1,"result":1}])", "ignored"},
        {R"("text")", "ignored"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(classify(text), expected) << text;
}

TEST(ServerMessages, RequestsAreAnsweredByTheTable) {
    int shown = 0;
    json edit_seen;
    lsp::ServerRequestHooks hooks;
    hooks.show_document = [&](const json&) { return ++shown > 0; };
    // Gives a different outcome by the kind of edit: an object is applied, null is refused with an
    // empty reason, and anything else is refused with a text. The edit is stored first, so refused
    // ones can be examined too.
    hooks.apply_edit = [&](const json& edit) -> lsp::EditApplied {
        edit_seen = edit;
        if (edit.is_object()) return {};
        return tl::unexpected(
            std::string(edit.is_null() ? "" : "a.c changed since the server made its changes"));
    };
    // The hooks are a parameter so that a call can pass {} and show the answer when no hook is
    // set.
    const auto answer = [&](const char* method, json params, const lsp::ServerRequestHooks& with) {
        return lsp::answer_server_request({json(5), method, std::move(params)}, "/w/proj", with).dump();
    };
    const std::string head = R"({"id":5,"jsonrpc":"2.0","result":)";
    EXPECT_EQ(answer("window/showDocument", {{"uri", "file:///a"}}, hooks), head + R"({"success":true}})");
    EXPECT_EQ(answer("window/showDocument", nullptr, {}), head + R"({"success":false}})");
    EXPECT_EQ(answer("workspace/applyEdit", {{"edit", {{"changes", json::object()}}}}, hooks),
              head + R"({"applied":true}})");
    EXPECT_EQ(edit_seen, (json{{"changes", json::object()}}));
    EXPECT_EQ(answer("workspace/applyEdit", json::object(), hooks),
              head + R"({"applied":false,"failureReason":"not every change could be made"}})")
        << "a refusal without a reason gets the general one";
    // Replaces the object stored by the earlier call: a missing edit reaches the hook as null.
    EXPECT_TRUE(edit_seen.is_null());
    EXPECT_EQ(answer("workspace/applyEdit", {{"edit", 3}}, hooks),
              head + R"({"applied":false,"failureReason":"a.c changed since the server made its changes"}})");
    EXPECT_EQ(answer("workspace/applyEdit", {{"edit", json::object()}}, {}),
              head + R"({"applied":false,"failureReason":"not every change could be made"}})");
    // Two items give two nulls; when items is not an array, as in the next check, the list is
    // empty.
    EXPECT_EQ(answer("workspace/configuration", {{"items", {json::object(), json::object()}}}, hooks),
              head + "[null,null]}");
    EXPECT_EQ(answer("workspace/configuration", {{"items", 3}}, hooks), head + "[]}");
    EXPECT_EQ(answer("workspace/workspaceFolders", nullptr, hooks),
              head + R"([{"name":"proj","uri":"file:///w/proj"}]})");
    for (const char* method : {"client/registerCapability", "client/unregisterCapability",
                               "window/showMessageRequest", "window/workDoneProgress/create"})
        EXPECT_EQ(answer(method, nullptr, hooks), head + "null}") << method;
    // The error takes the place of the result, and the id is still returned so the server can
    // match it to its request.
    EXPECT_EQ(
        answer("workspace/unknown", nullptr, hooks),
        R"({"error":{"code":-32601,"message":"workspace/unknown is not supported"},"id":5,"jsonrpc":"2.0"})");
    // A text id comes back as the same text.
    EXPECT_EQ(
        lsp::answer_server_request({json("abc"), "client/registerCapability", nullptr}, "/", hooks).dump(),
        R"({"id":"abc","jsonrpc":"2.0","result":null})");
    // Just the first showDocument call had a hook; the one with empty hooks never reached the
    // counter.
    EXPECT_EQ(shown, 1);
}

TEST(ServerMessages, OutgoingMessagesHaveTheirMembers) {
    EXPECT_EQ(lsp::request_message(2, "textDocument/hover", nullptr).dump(),
              R"({"id":2,"jsonrpc":"2.0","method":"textDocument/hover","params":null})");
    EXPECT_EQ(
        lsp::notification_message("textDocument/didSave", {{"textDocument", {{"uri", "file:///a"}}}}).dump(),
        R"({"jsonrpc":"2.0","method":"textDocument/didSave","params":{"textDocument":{"uri":"file:///a"}}})");
    // shutdown and exit leave params out altogether, whereas a null passed to request_message is
    // written as null and initialized sends an empty object.
    EXPECT_EQ(lsp::shutdown_request(4).dump(), R"({"id":4,"jsonrpc":"2.0","method":"shutdown"})");
    EXPECT_EQ(lsp::exit_notification().dump(), R"({"jsonrpc":"2.0","method":"exit"})");
    EXPECT_EQ(lsp::initialized_notification().dump(),
              R"({"jsonrpc":"2.0","method":"initialized","params":{}})");
}

TEST(ServerProgress, AnEntryKeepsAShortTitleAndMessageAndAHugeTokenIsIgnored) {
    std::vector<lsp::ProgressEntry> progress;
    const std::string huge = "\u00e9" + std::string(1 << 20, 'x');
    // Wherever the cut falls among two-byte characters, none is split.
    std::string accents = "x";
    // The leading x puts every é at an odd byte offset, so a cut at an even offset inside the run
    // would split a character.
    for (int i = 0; i < (1 << 19); ++i) accents += "\u00e9";
    lsp::apply_progress(progress, {{"token", "t"}, {"value", {{"kind", "begin"}, {"title", huge}}}});
    lsp::apply_progress(progress, {{"token", "t"}, {"value", {{"kind", "report"}, {"message", accents}}}});
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_LT(progress[0].title.size(), 1000u);
    EXPECT_LT(progress[0].message.size(), 1000u);
    EXPECT_TRUE(progress[0].title.starts_with("\u00e9xxx")) << progress[0].title.substr(0, 10);
    EXPECT_TRUE(progress[0].title.ends_with("x\u2026")) << "cut whole characters and says so";
    EXPECT_TRUE(g_utf8_validate(progress[0].message.data(), gssize(progress[0].message.size()), nullptr));

    // A token of this size is refused, not shortened: the call returns false and the begin adds no
    // entry.
    EXPECT_FALSE(lsp::apply_progress(
        progress, {{"token", std::string(1 << 20, 't')}, {"value", {{"kind", "begin"}, {"title", "x"}}}}));
    EXPECT_EQ(progress.size(), 1u);
}

TEST(ServerProgress, BeginReportAndEndByToken) {
    std::vector<lsp::ProgressEntry> progress;
    const auto apply = [&](const char* params) { lsp::apply_progress(progress, json::parse(params)); };

    apply(R"({"token":"idx","value":{"kind":"begin","title":"Indexing","percentage":0}})");
    apply(R"({"token":"idx","value":{"kind":"begin","title":"Again"}})");
    ASSERT_EQ(progress.size(), 1u);
    // The second begin reuses the entry of the same token and replaces its title; the percentage
    // is still 0 although that begin gives none. Tokens are held as dumped JSON, hence the inner
    // quotes.
    EXPECT_EQ(progress[0], (lsp::ProgressEntry{0, "\"idx\"", "Again", ""}));

    apply(R"({"token":"idx","value":{"kind":"report","message":"3/10","percentage":30,"title":"ignored"}})");
    apply(R"({"token":"idx","value":{"kind":"report","percentage":12.5}})");
    // A title in a report is not taken over, and 12.5 is not an integer, so the 30 stays; the
    // message also survives a report without one.
    EXPECT_EQ(progress[0], (lsp::ProgressEntry{30, "\"idx\"", "Again", "3/10"}));

    // A number token and a text token holding the same digit differ.
    apply(R"({"token":3,"value":{"kind":"report","message":"n"}})");
    apply(R"({"token":"3","value":{"kind":"begin"}})");
    ASSERT_EQ(progress.size(), 3u);
    // A report for an unknown token creates an entry too, with an empty title and no percentage.
    EXPECT_EQ(progress[1], (lsp::ProgressEntry{std::nullopt, "3", "", "n"}));
    EXPECT_EQ(progress[2].token, "\"3\"");

    // None of these may alter the list: an end for an unknown token, an unknown kind, a value that
    // is not an object, no value, and null params.
    const auto before = progress;
    for (const char* nothing :
         {R"({"token":"zzz","value":{"kind":"end"}})", R"({"token":3,"value":{"kind":"x"}})",
          R"({"token":3,"value":"begin"})", R"({"token":3})", "null"})
        apply(nothing);
    EXPECT_EQ(progress, before);

    apply(R"({"token":"idx","value":{"kind":"end"}})");
    apply(R"({"token":3,"value":{"kind":"end"}})");
    ASSERT_EQ(progress.size(), 1u);
    // Ending the number 3 left the text token alone, so that entry has moved up to the front.
    EXPECT_EQ(progress[0].token, "\"3\"");

    // A missing token is the token null.
    apply(R"({"value":{"kind":"begin","title":"t"}})");
    EXPECT_EQ(progress.back().token, "null");
}
