// Workspace edits planned against a root on disk: which operations stay,
// which are counted as skipped, and what counts as inside the root.

#include "lsp/workspace_edit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/home.h"

using namespace tessarin;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Lays out a small project on disk, because planning looks at which files and links exist. Next to
// the root lie project-other, whose path begins with the root's own text, and outside, which
// shares nothing with it: a check by string prefix would wrongly take in the first.
class WorkspaceEdit : public test::HomeTest {
protected:
    void SetUp() override {
        root_ = home_.work() / "project";
        test::write_file(root_ / "a.rs", "a");
        test::write_file(root_ / "b.rs", "b");
        test::write_file(home_.work() / "project-other" / "c.rs", "c");
        test::write_file(home_.work() / "outside" / "d.rs", "d");
    }
    std::string uri(const fs::path& path) const { return lsp::path_to_uri(path); }
    // A single edit that inserts the text at the very start of the document; the empty range
    // replaces nothing.
    json edits(const char* text = "x") const {
        return json::array(
            {{{"range",
               {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 0}}}}},
              {"newText", text}}});
    }
    // A null version is what LSP sends for a document whose version is not known, so tests that do
    // not care about versions leave it out.
    json document_edit(const fs::path& path, json version = nullptr) const {
        return {{"textDocument", {{"uri", uri(path)}, {"version", version}}}, {"edits", edits()}};
    }
    // Keeps the plan's order, so the expectations check order as well as content.
    std::vector<fs::path> edited(const lsp::WorkspaceEditPlan& plan) const {
        std::vector<fs::path> out;
        for (const auto& entry : plan.file_edits) out.push_back(entry.path);
        return out;
    }
    lsp::WorkspaceEditPlan plan(const json& edit) const {
        return lsp::plan_workspace_edit(edit, lsp::PositionEncoding::Utf8, root_);
    }
    fs::path root_;
};

}  // namespace

TEST_F(WorkspaceEdit, InsideTheRoot) {
    // The first argument is the target and the second the link. One link leads out of the root,
    // one points at nothing, and the last lies outside but leads to the root.
    fs::create_symlink(home_.work() / "outside", root_ / "out-link");
    fs::create_symlink(root_ / "nowhere", root_ / "dangling");
    fs::create_symlink(root_, home_.work() / "root-link");
    struct Case {
        fs::path path;
        bool inside;
    };
    // A path need not exist to count as inside, as new/deeper/file.rs shows. A path through ".."
    // is turned down even where it would end inside the root again, and so is one through a
    // dangling link, whose real place cannot be told. Relative and empty paths are outside as
    // well.
    const std::vector<Case> cases = {
        {root_ / "a.rs", true},
        {root_, true},
        {root_ / "new" / "deeper" / "file.rs", true},
        {home_.work() / "project-other" / "c.rs", false},
        {home_.work() / "project-other", false},
        {root_ / ".." / "project" / "a.rs", false},
        {root_ / "out-link" / "d.rs", false},
        {root_ / "out-link" / "new.rs", false},
        {root_ / "dangling" / "x.rs", false},
        {"relative/a.rs", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(lsp::is_inside_root(c.path, root_), c.inside) << c.path;
    EXPECT_TRUE(lsp::is_inside_root(root_ / "a.rs", home_.work() / "root-link"))
        << "a root that is a link counts by its target";
    // Links are followed on the path's side too, so a path spelled through the link is the same
    // place as one below root_.
    EXPECT_TRUE(lsp::is_inside_root(home_.work() / "root-link" / "a.rs", root_));
    // A root that does not exist contains nothing.
    EXPECT_FALSE(lsp::is_inside_root(root_ / "a.rs", home_.work() / "missing"));
}

TEST_F(WorkspaceEdit, DocumentChangesAloneCountWhatIsNeverDone) {
    const json edit = {
        {"documentChanges",
         json::array({document_edit(root_ / "a.rs", 4),
                      {{"kind", "rename"}, {"oldUri", uri(root_ / "a.rs")}, {"newUri", uri(root_ / "z.rs")}},
                      {{"kind", "delete"}, {"uri", uri(root_ / "b.rs")}},
                      {{"textDocument", {{"uri", "untitled:1"}}}, {"edits", edits()}},
                      "nonsense"})},
        {"changes", {{uri(root_ / "b.rs"), edits()}}},
    };
    // With documentChanges present, changes is not read at all: the edit to b.rs is neither
    // planned nor counted.
    const auto p = plan(edit);
    EXPECT_EQ(edited(p), (std::vector<fs::path>{root_ / "a.rs"}));
    // The version is handed on as the JSON value it came as, so a number and null stay distinct
    // for whoever applies the plan.
    EXPECT_EQ(p.file_edits[0].version, json(4));
    EXPECT_EQ(p.file_edits[0].edits.size(), 1u);
    // One each for the rename, the delete, the untitled document and the item that is no object.
    EXPECT_EQ(p.skipped, 4u);
    EXPECT_EQ(p.encoding, lsp::PositionEncoding::Utf8);
}

TEST_F(WorkspaceEdit, CreatesNeverReplaceAFileAndStayInsideTheRoot) {
    // The folder "missing" does not exist yet. A create there is planned all the same, and so are
    // the edits that fill the new file.
    const fs::path fresh = root_ / "missing" / "new.rs";
    const json edit = {
        {"documentChanges",
         json::array(
             {{{"kind", "create"}, {"uri", uri(fresh)}},
              document_edit(fresh),
              {{"kind", "create"}, {"uri", uri(root_ / "a.rs")}, {"options", {{"overwrite", true}}}},
              document_edit(root_ / "a.rs"),
              {{"kind", "create"}, {"uri", uri(root_ / "b.rs")}},
              {{"kind", "create"}, {"uri", uri(home_.work() / "outside" / "e.rs")}},
              {{"kind", "create"}, {"uri", uri(root_ / "c.rs")}, {"options", {{"overwrite", true}}}}})}};
    // What happens to a create depends on the disk. Overwriting the existing a.rs would lose its
    // content, so that is left out, while the same option on c.rs does no harm because no such
    // file exists.
    const auto p = plan(edit);
    EXPECT_EQ(p.creates, (std::vector<fs::path>{fresh, root_ / "b.rs", root_ / "c.rs"}))
        << "a create without overwrite of an existing file is kept and passed over when applied";
    EXPECT_EQ(edited(p), (std::vector<fs::path>{fresh})) << "the overwritten file's edits go with its create";
    // Three of the seven entries are not planned but only 2 are counted, because the edits to a.rs
    // go with its create.
    EXPECT_EQ(p.skipped, 2u);
}

TEST_F(WorkspaceEdit, ChangesGoByPathAndCountOtherSchemesAndPlacesOutsideTheRootAsLeftOut) {
    // The last key is put together as text so that its ".." reaches the planner as written. It
    // names a file that does exist, but outside the root.
    const json edit = {{"changes",
                        {{uri(root_ / "b.rs"), edits()},
                         {uri(root_ / "a.rs"), edits()},
                         {"https://example.com/a.rs", edits()},
                         {"untitled:Untitled-1", edits()},
                         {"file://otherhost/a.rs", edits()},
                         {uri(home_.work() / "project-other" / "c.rs"), edits()},
                         {"file://" + (root_ / ".." / "outside" / "d.rs").string(), edits()}}}};
    const auto p = plan(edit);
    // The keys of changes carry no order of their own, so the plan goes by path: a.rs comes first
    // although b.rs is written first above.
    EXPECT_EQ(edited(p), (std::vector<fs::path>{root_ / "a.rs", root_ / "b.rs"}));
    EXPECT_EQ(p.skipped, 5u) << "a document that is no local file counts as left out";
    // The changes form has no place for a version, so the entry holds null.
    EXPECT_TRUE(p.file_edits[0].version.is_null());
    EXPECT_TRUE(plan(json::array()).file_edits.empty());
    // An answer that is no workspace edit at all gives an empty plan; nothing is counted, since
    // there was no operation to leave out.
    EXPECT_EQ(plan("x").skipped, 0u);
}
