#include "editor/documents/drafts.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>
#include <vector>

#include "base/file_io.h"
#include "base/gobject.h"
#include "base/log.h"
#include "base/main_loop.h"
#include "base/signal.h"
#include "config/settings.h"
#include "config/strict_json.h"
#include "text/safe_save.h"
#include "editor/view/view_access.h"
#include "text/paths.h"
#include "editor/view/document.h"
#include "editor/view/load_state.h"
#include "editor/view/view_parts.h"

namespace tessarin::editor {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

std::atomic<uint32_t> next_id_counter{0};

TESSARIN_LOGGER(log, "tessarin::editor::view");

uint64_t unix_seconds_now() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    return seconds < 0 ? 0 : static_cast<uint64_t>(seconds);
}

tl::unexpected<base::Error> invalid(std::string message) {
    return base::fail(base::ErrorKind::InvalidData, std::move(message));
}

tl::unexpected<base::Error> wrong_type(const json& value, std::string_view expected, std::string_view key) {
    return invalid(fmt::format("invalid type: {}, expected {} for `{}`", value.type_name(), expected, key));
}

bool has_nul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

tl::unexpected<base::Error> holds_nul(std::string_view key) {
    return invalid(fmt::format("`{}` holds a NUL character", key));
}

const json* member(const json& object, std::string_view key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The id names a file of the drafts folder, and ids are read back from draft
// files: only a plain file name may become part of a path.
bool is_plain_id(std::string_view id) {
    return !id.empty() && id != "." && id != ".." && id.find('/') == std::string_view::npos &&
           id.find('\0') == std::string_view::npos;
}

// Creates the drafts folder below a configuration folder created as usual.
// It holds copies of the user's text, so it is private like the folder of
// save copies; one that someone else owns or may enter is refused rather
// than repaired, since whoever could write there may already have put a
// draft in it, or a link where a draft goes.
base::Status ensure_drafts_dir(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir.parent_path(), ec);
    if (ec) return base::fail(base::error_from_errno(ec.value()));
    return text::ensure_private_dir(dir);
}

}  // namespace

base::Result<fs::path> drafts_dir() {
    auto dir = text::config_dir();
    if (!dir) return base::fail(dir.error());
    return *dir / "drafts";
}

base::Result<fs::directory_iterator> list_drafts_dir() {
    auto dir = drafts_dir();
    if (!dir) return base::fail(dir.error());
    if (auto ours = text::check_private_dir(*dir); !ours) {
        if (ours.error().kind == base::ErrorKind::NotFound) return fs::directory_iterator();
        return base::fail(ours.error());
    }
    std::error_code ec;
    fs::directory_iterator listing(*dir, ec);
    if (ec) return base::fail(base::error_from_errno(ec.value()));
    return listing;
}

std::string new_draft_id() {
    const uint64_t seconds = unix_seconds_now();
    const uint32_t counter = next_id_counter.fetch_add(1);
    return fmt::format("{}-{}-{}", seconds, ::getpid(), counter);
}

base::Result<std::string> render_draft(const Draft& draft) {
    if (draft.path && !g_utf8_validate_len(draft.path->native().data(), draft.path->native().size(), nullptr))
        return invalid("path contains invalid UTF-8 characters");
    ordered_json doc = ordered_json::object();
    doc["id"] = draft.id;
    doc["path"] = draft.path ? ordered_json(draft.path->native()) : ordered_json(nullptr);
    doc["language"] = draft.language ? ordered_json(*draft.language) : ordered_json(nullptr);
    doc["text"] = draft.text;
    doc["cursor"] = draft.cursor;
    doc["written"] = draft.written;
    doc["base"] = draft.base ? ordered_json(*draft.base) : ordered_json(nullptr);
    try {
        return doc.dump(-1, ' ', /*ensure_ascii=*/false, ordered_json::error_handler_t::strict);
    } catch (const json::exception&) {
        return invalid("draft contains invalid UTF-8 characters");
    }
}

base::Result<Draft> parse_draft(std::string_view text) {
    auto doc = config::parse_strict_json(text);
    if (!doc) return base::fail(doc.error());
    if (!doc->is_object()) return wrong_type(*doc, "struct Draft", "draft");
    Draft out;

    const json* id = member(*doc, "id");
    if (!id) return invalid("missing field `id`");
    if (!id->is_string()) return wrong_type(*id, "a string", "id");
    out.id = id->get<std::string>();

    if (const json* path = member(*doc, "path"); path && !path->is_null()) {
        if (!path->is_string()) return wrong_type(*path, "a string", "path");
        // A path ends at its first NUL for the system: it would name another file.
        if (has_nul(path->get_ref<const std::string&>())) return holds_nul("path");
        out.path = fs::path(path->get<std::string>());
    }
    if (const json* language = member(*doc, "language"); language && !language->is_null()) {
        if (!language->is_string()) return wrong_type(*language, "a string", "language");
        if (has_nul(language->get_ref<const std::string&>())) return holds_nul("language");
        out.language = language->get<std::string>();
    }

    const json* body = member(*doc, "text");
    if (!body) return invalid("missing field `text`");
    if (!body->is_string()) return wrong_type(*body, "a string", "text");
    // JSON can carry a NUL (\u0000) that no document can hold.
    if (has_nul(body->get_ref<const std::string&>())) return holds_nul("text");
    out.text = body->get<std::string>();

    const json* cursor = member(*doc, "cursor");
    if (!cursor) return invalid("missing field `cursor`");
    if (!cursor->is_number_integer()) return wrong_type(*cursor, "i32", "cursor");
    const bool fits = cursor->is_number_unsigned()
                          ? cursor->get<uint64_t>() <= uint64_t(std::numeric_limits<int32_t>::max())
                          : cursor->get<int64_t>() >= std::numeric_limits<int32_t>::min() &&
                                cursor->get<int64_t>() <= std::numeric_limits<int32_t>::max();
    if (!fits) return invalid(fmt::format("invalid value: {}, expected i32 for `cursor`", cursor->dump()));
    out.cursor = cursor->is_number_unsigned() ? static_cast<int32_t>(cursor->get<uint64_t>())
                                              : static_cast<int32_t>(cursor->get<int64_t>());

    const json* written = member(*doc, "written");
    if (!written) return invalid("missing field `written`");
    if (!written->is_number_unsigned()) return wrong_type(*written, "u64", "written");
    out.written = written->get<uint64_t>();

    if (const json* base = member(*doc, "base"); base && !base->is_null()) {
        if (!base->is_number_unsigned()) return wrong_type(*base, "u64", "base");
        out.base = base->get<uint64_t>();
    }
    return out;
}

namespace {

// JSON string escaping as nlohmann's dump does it with ensure_ascii off:
// the quote, the backslash and the control characters, the short forms
// where JSON has them. Runs that need none are appended whole. False when
// the text is not UTF-8 (a NUL included, which no document holds): the
// check rides along the escaping, so the text is read once.
bool append_escaped(std::string& out, std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    const char* const p = text.data();
    const size_t n = text.size();
    size_t run = 0;
    size_t i = 0;
    // Eight bytes at a time while none of them is a quote, a backslash, a
    // control character or part of a multibyte character; a block that
    // holds one goes on at the first such byte (the flag of the lowest one
    // is exact: only higher bytes can be flagged falsely, by a borrow).
    constexpr uint64_t ONES = 0x0101010101010101ULL;
    constexpr uint64_t HIGHS = 0x8080808080808080ULL;
    const auto zero_bytes = [](uint64_t v) { return (v - ONES) & ~v & HIGHS; };
    while (i < n) {
        if (n - i >= 8) {
            uint64_t v;
            std::memcpy(&v, p + i, 8);
            const uint64_t flagged = (v & HIGHS) | ((v - ONES * 0x20) & ~v & HIGHS) |
                                     zero_bytes(v ^ (ONES * '"')) | zero_bytes(v ^ (ONES * '\\'));
            if (flagged == 0) {
                i += 8;
                continue;
            }
            i += static_cast<size_t>(std::countr_zero(flagged) >> 3);
        }
        const auto c = static_cast<unsigned char>(p[i]);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            const gunichar ch = g_utf8_get_char_validated(p + i, static_cast<gssize>(n - i));
            if (ch == static_cast<gunichar>(-1) || ch == static_cast<gunichar>(-2)) return false;
            i += static_cast<size_t>(g_utf8_skip[c]);
            continue;
        }
        if (c == 0) return false;
        out.append(p + run, i - run);
        const auto two = [&](char second) {
            out.push_back('\\');
            out.push_back(second);
        };
        switch (c) {
            case '"': two('"'); break;
            case '\\': two('\\'); break;
            case '\b': two('b'); break;
            case '\f': two('f'); break;
            case '\n': two('n'); break;
            case '\r': two('r'); break;
            case '\t': two('t'); break;
            default:
                out.append("\\u00", 4);
                out.push_back(HEX[c >> 4]);
                out.push_back(HEX[c & 0xF]);
        }
        run = ++i;
    }
    out.append(p + run, n - run);
    return true;
}

// Writes the draft's bytes into a new part file and puts it in place; the
// bytes come from `write_bytes`, which gives the error it met, if any.
base::Status write_draft_file(const std::string& id, const base::Cancellable& token,
                              const std::function<base::Status(int fd)>& write_bytes) {
    auto target_or = draft_path(id);
    if (!target_or) return base::fail(target_or.error());
    const fs::path target = *target_or;
    if (auto made = ensure_drafts_dir(target.parent_path()); !made) return made;

    fs::path part = target;
    part += ".part";
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;
    int fd = -1;
    for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
        fd = ::open(part.c_str(), flags, 0600);
        // A part file left by a write that was cut short: the folder is
        // private, so it is one of ours.
        if (fd < 0 && errno == EEXIST && ::unlink(part.c_str()) == 0) fd = ::open(part.c_str(), flags, 0600);
        if (fd < 0) return base::fail(base::error_from_errno(errno));
        // Locked while it is written, so that a start of the program
        // meanwhile does not take it for a leftover
        // (remove_leftover_part_files). One that such a start removed
        // between the open and the lock is made again.
        struct stat st {};
        if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink == 0) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) return base::fail(base::error_from_errno(ENOENT));
    // The umask may have taken bits away.
    ::fchmod(fd, 0600);

    base::Status status = write_bytes(fd);
    if (status && ::fsync(fd) != 0) status = base::fail(base::error_from_errno(errno));
    if (::close(fd) != 0 && status && errno != EINTR) status = base::fail(base::error_from_errno(errno));
    const auto put_in_place = [&] {
        if (::rename(part.c_str(), target.c_str()) != 0) status = base::fail(base::error_from_errno(errno));
    };
    if (status && !token.run_unless_cancelled(put_in_place)) {
        // Discarded meanwhile: the draft must not outlive its document's changes.
        ::unlink(part.c_str());
        return {};
    }
    // The old draft stays intact until the rename; a half-written part is of
    // no use to anyone.
    if (!status) ::unlink(part.c_str());
    return status;
}

}  // namespace

base::Status write_draft(const Draft& draft, const base::Cancellable& token) {
    if (token.is_cancelled()) return {};
    if (!is_plain_id(draft.id)) return invalid(fmt::format("invalid draft id \"{}\"", draft.id));
    // Render before touching the disk, so a draft that cannot be written
    // leaves no empty part file behind.
    auto bytes = render_draft(draft);
    if (!bytes) return base::fail(bytes.error());
    return write_draft_file(draft.id, token, [&](int fd) { return text::write_all(fd, *bytes); });
}

namespace {

// write_draft of `draft` with `text_pieces` joined as its text (the draft's
// own text is not used): the text goes to the file a piece at a time,
// escaped as render_draft would, so a large document's draft is never held
// whole in memory a second or third time. The file's bytes are those of
// render_draft.
base::Status write_draft_in_pieces(const Draft& draft,
                                   const std::vector<std::shared_ptr<const std::string>>& text_pieces,
                                   const base::Cancellable& token) {
    if (token.is_cancelled()) return {};
    if (!is_plain_id(draft.id)) return invalid(fmt::format("invalid draft id \"{}\"", draft.id));
    // The record around an empty text, cut where the text goes: string
    // values escape their quotes, so the key's bytes are found only as the key.
    Draft frame = draft;
    frame.text.clear();
    auto rendered = render_draft(frame);
    if (!rendered) return base::fail(rendered.error());
    constexpr std::string_view KEY = ",\"text\":\"";
    const size_t at = rendered->find(KEY);
    if (at == std::string::npos) return invalid("draft record without its text");
    const std::string_view head = std::string_view(*rendered).substr(0, at + KEY.size());
    const std::string_view tail = std::string_view(*rendered).substr(at + KEY.size());

    return write_draft_file(draft.id, token, [&](int fd) -> base::Status {
        constexpr size_t FLUSH_AT = 1 << 16;
        std::string out(head);
        out.reserve(FLUSH_AT * 2);
        for (const auto& piece : text_pieces) {
            std::string_view rest = *piece;
            while (!rest.empty()) {
                // Cut between characters, so each chunk is checked whole.
                size_t size = std::min(rest.size(), FLUSH_AT);
                while (size < rest.size() && (static_cast<unsigned char>(rest[size]) & 0xC0) == 0x80) ++size;
                const std::string_view chunk = rest.substr(0, size);
                rest.remove_prefix(chunk.size());
                if (!append_escaped(out, chunk)) return invalid("draft contains invalid UTF-8 characters");
                if (out.size() >= FLUSH_AT) {
                    if (auto written = text::write_all(fd, out); !written) return written;
                    out.clear();
                }
            }
        }
        out += tail;
        return text::write_all(fd, out);
    });
}

}  // namespace

void delete_draft(const std::string& id) {
    if (!is_plain_id(id)) return;
    auto path = draft_path(id);
    if (!path) return;
    std::error_code ignored;
    fs::remove(*path, ignored);
}

size_t remove_leftover_part_files() {
    auto listing = list_drafts_dir();
    if (!listing) return 0;
    size_t removed = 0;
    std::error_code ec;
    for (fs::directory_iterator& it = *listing; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path file = it->path();
        if (file.extension() != ".part") continue;
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        // Locked: a write under way, of this process or another.
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        if (::unlink(file.c_str()) == 0)
            ++removed;
        else
            log().warn("Could not remove the unfinished draft {}: {}", file.string(), g_strerror(errno));
        if (fd >= 0) ::close(fd);
    }
    return removed;
}

namespace {

base::Result<Draft> read_draft_file(const fs::path& file) {
    auto text = base::read_file(file);
    if (!text) return base::fail(text.error());
    if (!g_utf8_validate_len(text->data(), text->size(), nullptr))
        return invalid("the file is not UTF-8 text");
    auto draft = parse_draft(*text);
    if (!draft) return draft;
    // A draft's id names the file later writes and deletes go to; one that
    // is not its own file's name is not trusted.
    if (draft->id != file.stem().native())
        return invalid(fmt::format("its id \"{}\" is not its file's name", draft->id));
    return draft;
}

}  // namespace

std::optional<Draft> next_draft(fs::directory_iterator& listing) {
    const fs::directory_iterator end;
    while (listing != end) {
        const fs::path file = listing->path();
        std::error_code ec;
        listing.increment(ec);
        if (ec) listing = end;  // the listing itself broke: nothing more to read

        if (file.extension() != ".json") continue;
        auto draft = read_draft_file(file);
        if (!draft) {
            log().warn("The draft {} cannot be restored and is left in place: {}", file.string(),
                       draft.error().message);
            continue;
        }
        return std::move(*draft);
    }
    return std::nullopt;
}

void on_changed_schedule_draft(TessarinEditorView* view) {
    auto& s = document(view);
    if (s.draft_timer.active()) return;
    s.draft_timer.start(s.draft_delay_ms, [weak = base::WeakRef<TessarinEditorView>(view)] {
        if (auto v = weak.lock()) keep_draft(v.get());
    });
}

void set_draft_delay(TessarinEditorView* view, guint ms) {
    document(view).draft_delay_ms = ms;
}

namespace {

// A piece of a draft's copy of the text and how many characters it holds.
// Its bytes are shared with the writes under way and never change while
// they are: an edit of a piece a write still holds changes a copy of it.
struct Piece {
    std::shared_ptr<std::string> bytes;
    int chars = 0;
    // Where the last edit of the piece ended, as a character and its byte:
    // the places of a bulk edit follow each other closely, so the next one
    // is found by a walk from here over the text between them, not over
    // half the piece. Every change of the bytes sets it.
    int mark_chars = 0;
    size_t mark_byte = 0;
};

// Pieces stay near this size, so an edit copies or shifts little and a
// place within a piece is found by a short walk: a bulk edit of thousands
// of places pays that walk at each (the nearest piece is found from the
// last one's, see DraftWork).
constexpr size_t PIECE_BYTES = 1 << 12;

// The largest text copied for its drafts while it is read from its file.
constexpr int FOLLOWED_CHARS_MAX = 1 << 26;

// The copy of a view's text that its drafts are made from. It is taken
// from the buffer once, a slice per turn of the main loop, and from then
// on follows the buffer's edits until the draft is discarded: a draft of a
// large document costs the main thread no copy of its text, only of the
// list of its pieces, and a worker renders and writes them.
struct DraftWork {
    // The buffer's first `copied` characters, as they are now: edits made
    // while copying are patched in. Once `whole`, all of them.
    std::vector<Piece> pieces;
    int copied = 0;
    // The piece the last edit was found in and where it starts: a bulk edit
    // (Replace All, its Undo and Redo) goes through the text in order, so
    // the next place is found from there, not from the first piece. Any edit
    // goes through it, so no edit before that piece has moved its start;
    // pieces added or removed set it back to the first.
    size_t near_piece = 0;
    int near_start = 0;
    bool copying = false;
    bool whole = false;
    base::Connection inserting;
    base::Connection deleting;
    base::Connection changed;
    // The edit under way, noted before the buffer makes it: the range a
    // deletion takes or the place and text of an insertion, and the length
    // the text has once it is made (-1: none under way).
    struct {
        int from = 0;
        int to = 0;
        const char* text = nullptr;
        int length = 0;
        int chars = 0;
        int chars_after = -1;
    } edit;
    base::Timeout slices;
    int slice_chars = DRAFT_SLICE_CHARS;
    // The write under way on a worker thread, and how many writes have not
    // yet reported back, those called off included.
    std::optional<base::Cancellable> writing;
    int writes_out = 0;
    // Another draft fell due while this one was under way.
    bool again = false;
    bool held = false;
    // The user was told that drafts cannot be written, and no draft of the
    // view was written since.
    bool failure_told = false;
    // Holds the drafts while the document's text goes in piecewise.
    base::Connection loading;
    // Deletes the draft when the document leaves its window.
    base::Connection closing;
};

const base::ObjectSlot<DraftWork> DRAFT_WORK{"tessarin-draft-work"};

// The piece holding character `offset` of the copy (the last piece for the
// copy's end), and the character offset where that piece starts.
std::pair<size_t, int> piece_at(DraftWork& work, int offset) {
    if (work.pieces.empty()) return {0, 0};
    size_t k = work.near_piece < work.pieces.size() ? work.near_piece : 0;
    int start = k == work.near_piece ? work.near_start : 0;
    while (k > 0 && offset < start) start -= work.pieces[--k].chars;
    while (k + 1 < work.pieces.size() && offset >= start + work.pieces[k].chars)
        start += work.pieces[k++].chars;
    work.near_piece = k;
    work.near_start = start;
    return {k, start};
}

void forget_near_piece(DraftWork& work) {
    work.near_piece = 0;
    work.near_start = 0;
}

// The byte of character `chars` of a piece: no walk when its characters
// are all one byte long (most source text), and otherwise a walk from the
// nearest of its start, its end and its mark.
size_t byte_of(const Piece& piece, int chars) {
    const std::string& bytes = *piece.bytes;
    if (bytes.size() == static_cast<size_t>(piece.chars)) return static_cast<size_t>(chars);
    int from_chars = 0;
    size_t from_byte = 0;
    const auto nearer = [&](int c, size_t b) {
        if (std::abs(chars - c) < std::abs(chars - from_chars)) {
            from_chars = c;
            from_byte = b;
        }
    };
    nearer(piece.chars, bytes.size());
    nearer(piece.mark_chars, piece.mark_byte);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + from_byte;
    for (int n = from_chars; n < chars; ++n) p += g_utf8_skip[*p];
    for (int n = from_chars; n > chars; --n) {
        --p;
        while ((*p & 0xC0) == 0x80) --p;
    }
    return static_cast<size_t>(p - reinterpret_cast<const unsigned char*>(bytes.data()));
}

// The piece's bytes to change: a copy of them while a write holds them.
std::string& own(Piece& piece) {
    if (piece.bytes.use_count() > 1) piece.bytes = std::make_shared<std::string>(*piece.bytes);
    return *piece.bytes;
}

// Adds text at the end of the copy in pieces of about PIECE_BYTES, cut
// between characters.
void append_pieces(DraftWork& work, std::string_view text, int chars) {
    while (!text.empty()) {
        size_t cut = text.size();
        int cut_chars = chars;
        if (text.size() > PIECE_BYTES + PIECE_BYTES / 2) {
            cut = PIECE_BYTES;
            while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
            cut_chars = static_cast<int>(g_utf8_strlen(text.data(), static_cast<gssize>(cut)));
        }
        work.pieces.push_back(Piece{std::make_shared<std::string>(text.substr(0, cut)), cut_chars});
        work.copied += cut_chars;
        chars -= cut_chars;
        text.remove_prefix(cut);
    }
}

// Text inserted within the copy goes into it too; text after a copy not
// yet whole is copied later.
void patch_insert(DraftWork& work, int offset, const char* text, int length, int chars) {
    if (offset > work.copied || (!work.whole && offset == work.copied)) return;
    if (work.pieces.empty()) {
        append_pieces(work, std::string_view(text, static_cast<size_t>(length)), chars);
        return;
    }
    auto [k, start] = piece_at(work, offset);
    Piece& piece = work.pieces[k];
    const size_t at = byte_of(piece, offset - start);
    std::string& bytes = own(piece);
    bytes.insert(at, text, static_cast<size_t>(length));
    piece.mark_chars = offset - start + chars;
    piece.mark_byte = at + static_cast<size_t>(length);
    piece.chars += chars;
    work.copied += chars;
    if (bytes.size() > 2 * PIECE_BYTES) {
        // A long insertion (a paste) is cut up like a copied slice.
        DraftWork cut;
        append_pieces(cut, bytes, piece.chars);
        forget_near_piece(work);
        work.pieces.erase(work.pieces.begin() + static_cast<std::ptrdiff_t>(k));
        work.pieces.insert(work.pieces.begin() + static_cast<std::ptrdiff_t>(k),
                           std::make_move_iterator(cut.pieces.begin()),
                           std::make_move_iterator(cut.pieces.end()));
    }
}

// What of a deleted range lies within the copy goes from the copy too.
void patch_delete(DraftWork& work, int a, int b) {
    if (a > b) std::swap(a, b);
    b = std::min(b, work.copied);
    if (a >= b) return;
    auto [k, start] = piece_at(work, a);
    bool emptied = false;
    for (; k < work.pieces.size() && start < b; ++k) {
        Piece& piece = work.pieces[k];
        const int end = start + piece.chars;
        const int lo = std::max(a, start);
        const int hi = std::min(b, end);
        if (lo < hi) {
            const size_t first = byte_of(piece, lo - start);
            piece.mark_chars = lo - start;
            piece.mark_byte = first;
            const size_t last = byte_of(piece, hi - start);
            own(piece).erase(first, last - first);
            piece.chars -= hi - lo;
            emptied = emptied || piece.chars == 0;
        }
        start = end;
    }
    if (emptied) {
        forget_near_piece(work);
        std::erase_if(work.pieces, [](const Piece& piece) { return piece.chars == 0; });
    }
    work.copied -= b - a;
}

// Forgets the copy; the next draft takes the text anew.
void stop_copying(DraftWork& work) {
    work.slices.stop();
    work.inserting.disconnect();
    work.deleting.disconnect();
    work.changed.disconnect();
    work.copying = false;
    work.whole = false;
    std::vector<Piece>().swap(work.pieces);
    forget_near_piece(work);
    work.copied = 0;
}

// Starts following the buffer's edits into the copy. An edit is noted
// before the buffer's own handler makes it and copied from inside that
// handler, when the buffer says its text changed: an edit another handler
// refuses or replaces (stopping the signal) never reaches the copy, and an
// edit made by another after-handler of this one (a snippet rewriting its
// mirrored places) reaches it after this one, as it reached the buffer.
void follow_edits(TessarinEditorView* view, DraftWork& work) {
    GtkTextBuffer* buffer = text_buffer(view);
    base::WeakRef<TessarinEditorView> weak(view);
    const auto patch = [weak](auto&& apply) {
        if (auto v = weak.lock())
            if (DraftWork* w = DRAFT_WORK.find(v.get()); w && (w->copying || w->whole)) apply(v.get(), *w);
    };
    const gulong inserting = base::connect<void(GtkTextBuffer*, GtkTextIter*, char*, int)>(
        buffer, "insert-text", [patch](GtkTextBuffer* b, GtkTextIter* at, char* text, int length) {
            patch([&](TessarinEditorView* v, DraftWork& w) {
                const int chars = static_cast<int>(document(v).inserted_chars(text, length));
                const int from = gtk_text_iter_get_offset(at);
                w.edit = {from, from, text, length, chars, gtk_text_buffer_get_char_count(b) + chars};
            });
        });
    const gulong deleting = base::connect<void(GtkTextBuffer*, GtkTextIter*, GtkTextIter*)>(
        buffer, "delete-range", [patch](GtkTextBuffer* b, GtkTextIter* from, GtkTextIter* to) {
            patch([&](TessarinEditorView*, DraftWork& w) {
                const int a = gtk_text_iter_get_offset(from);
                const int z = gtk_text_iter_get_offset(to);
                w.edit = {std::min(a, z),
                          std::max(a, z),
                          nullptr,
                          0,
                          0,
                          gtk_text_buffer_get_char_count(b) - std::abs(z - a)};
            });
        });
    const gulong changed = base::connect<void(GtkTextBuffer*)>(buffer, "changed", [patch](GtkTextBuffer* b) {
        patch([&](TessarinEditorView* v, DraftWork& w) {
            const auto edit = w.edit;
            w.edit = {};
            if (edit.chars_after < 0 || gtk_text_buffer_get_char_count(b) != edit.chars_after) return;
            if (edit.text) {
                patch_insert(w, edit.from, edit.text, edit.length, edit.chars);
                // A file too large to keep twice is copied when its first
                // draft falls due instead.
                if (w.whole && w.copied > FOLLOWED_CHARS_MAX && document(v).loading()) stop_copying(w);
            } else {
                patch_delete(w, edit.from, edit.to);
            }
        });
    });
    auto held = base::take_ref(buffer);
    work.inserting =
        base::Connection([held, inserting] { g_signal_handler_disconnect(held.get(), inserting); });
    work.deleting = base::Connection([held, deleting] { g_signal_handler_disconnect(held.get(), deleting); });
    work.changed = base::Connection([held, changed] { g_signal_handler_disconnect(held.get(), changed); });
}

// A failure is logged each time, and told to the user once until a draft
// is written again: a drafts folder on a full disk would otherwise say so
// every few seconds while the user types.
void report_outcome(TessarinEditorView* view, DraftWork& work, const base::Status& written) {
    if (written) {
        work.failure_told = false;
        return;
    }
    log().warn("Could not keep a draft of unsaved changes: {}", written.error().message);
    if (std::exchange(work.failure_told, true)) return;
    report_status(view, fmt::format("Unsaved changes cannot be kept as a draft in case of a crash: {}",
                                    written.error().message));
}

// The record of the view's draft as of now, with the text given.
Draft gather_draft(TessarinEditorView* view, std::string text) {
    auto& s = document(view);
    GtkTextBuffer* buffer = text_buffer(view);
    Draft draft;
    draft.id = *s.draft_id;
    draft.path = s.file_path;
    draft.language = language_id(view);
    draft.text = std::move(text);
    gint cursor = 0;
    g_object_get(buffer, "cursor-position", &cursor, nullptr);
    draft.cursor = cursor;
    draft.written = unix_seconds_now();
    if (s.disk_state) draft.base = s.disk_state->hash;
    return draft;
}

// The copy is whole: its pieces as they are now go to a worker thread to
// be rendered and written, while the copy follows the edits that come
// meanwhile; when the write is done, a draft that fell due meanwhile is
// made.
void write_in_thread(TessarinEditorView* view, DraftWork& work) {
    work.copying = false;
    work.whole = true;
    GtkTextBuffer* buffer = text_buffer(view);
    if (work.copied != gtk_text_buffer_get_char_count(buffer)) {
        // The copy lost step with the buffer (text the signals did not
        // tell of): the buffer's text is taken whole instead.
        log().debug("The draft's copy missed an edit; copying the whole text");
        const std::string text = document_text(view);
        work.pieces.clear();
        forget_near_piece(work);
        work.copied = 0;
        append_pieces(work, text, gtk_text_buffer_get_char_count(buffer));
    }
    std::vector<std::shared_ptr<const std::string>> pieces;
    pieces.reserve(work.pieces.size());
    for (const Piece& piece : work.pieces) pieces.push_back(piece.bytes);
    auto draft = std::make_shared<Draft>(gather_draft(view, {}));
    const base::Cancellable token;
    auto failure = std::make_shared<std::optional<base::Error>>();
    work.writing = token;
    ++work.writes_out;
    base::run_in_thread(
        [draft, pieces = std::move(pieces), token, failure]() mutable {
            if (auto written = write_draft_in_pieces(*draft, pieces, token); !written)
                *failure = written.error();
            // The pieces an edit meanwhile did not copy go here, not on the main thread.
            pieces.clear();
        },
        [weak = base::WeakRef<TessarinEditorView>(view), token, failure](base::Status ran) {
            if (!ran) *failure = ran.error();
            auto v = weak.lock();
            DraftWork* w = v ? DRAFT_WORK.find(v.get()) : nullptr;
            if (w) --w->writes_out;
            // A write called off belongs to a draft that is gone.
            if (!w || w->writing != token) return;
            w->writing.reset();
            if (!token.is_cancelled())
                report_outcome(v.get(), *w,
                               *failure ? base::Status(tl::unexpected(**failure)) : base::Status());
            // The next draft of a document this large comes a draft delay
            // later, not at once, so its writes take at most their share.
            if (std::exchange(w->again, false)) on_changed_schedule_draft(v.get());
        },
        base::Pool::Long, token);
}

// Copies the next slice; gives whether more is left to copy.
bool copy_next_slice(TessarinEditorView* view, DraftWork& work) {
    GtkTextBuffer* buffer = text_buffer(view);
    const int length = gtk_text_buffer_get_char_count(buffer);
    const int stop = length - work.copied > work.slice_chars ? work.copied + work.slice_chars : length;
    if (stop > work.copied) {
        GtkTextIter from, to;
        gtk_text_buffer_get_iter_at_offset(buffer, &from, work.copied);
        gtk_text_buffer_get_iter_at_offset(buffer, &to, stop);
        append_pieces(work, base::take_string(gtk_text_buffer_get_text(buffer, &from, &to, TRUE)),
                      stop - work.copied);
    }
    return work.copied < length;
}

void discard_on_closing(TessarinEditorView* view, DraftWork& work) {
    if (work.closing.connected()) return;
    // The view itself, not a weak reference: the document closes in the
    // view's dispose, when weak references already give nothing, and the
    // connection ends with the view.
    work.closing = document(view).closing.connect([view] { discard_draft(view); });
}

}  // namespace

base::Result<std::filesystem::path> draft_path(const std::string& draft_id) {
    auto dir = drafts_dir();
    if (!dir) return base::fail(dir.error());
    return *dir / (draft_id + ".json");
}

void discard_draft(TessarinEditorView* view) {
    auto& doc = document(view);
    doc.draft_timer.stop();
    // Before the file goes, so a write under way cannot put it back.
    stop_draft_work(view);
    // A draft that can't be deleted is only left behind; nothing to tell.
    if (doc.draft_id) (void)delete_draft(*std::exchange(doc.draft_id, std::nullopt));
}

void set_draft_slice(TessarinEditorView* view, int chars) {
    DRAFT_WORK.get(view).slice_chars = chars < 1 ? 1 : chars;
}

void keep_draft(TessarinEditorView* view) {
    auto& doc = document(view);
    // This draft is the current one: the next edit starts a new timeout.
    doc.draft_timer.stop();
    GtkTextBuffer* buffer = text_buffer(view);
    if (!buffer || !gtk_text_buffer_get_modified(buffer)) return;
    DraftWork& work = DRAFT_WORK.get(view);
    if (work.held) return;
    // However the draft came about, it goes with its document.
    discard_on_closing(view, work);
    if (work.copying || work.writing) {
        work.again = true;
        return;
    }
    if (!doc.draft_id) doc.draft_id = new_draft_id();

    // A document of one slice is written at once, as it always was.
    if (gtk_text_buffer_get_char_count(buffer) <= work.slice_chars) {
        // The id is kept on failure, so a later draft still replaces any
        // file an earlier one of this view left.
        report_outcome(view, work, write_draft(gather_draft(view, document_text(view))));
        return;
    }

    // A copy that follows the edits is written as it is.
    if (work.whole) {
        write_in_thread(view, work);
        return;
    }
    work.copying = true;
    follow_edits(view, work);
    base::WeakRef<TessarinEditorView> weak(view);
    copy_next_slice(view, work);
    // Below drawing, so the screen keeps up, and above the text view's
    // layout of lines off the screen, which can go on for minutes.
    work.slices.start_repeating(
        0,
        [weak] {
            auto v = weak.lock();
            DraftWork* w = v ? DRAFT_WORK.find(v.get()) : nullptr;
            if (!w || !w->copying) return false;
            if (copy_next_slice(v.get(), *w)) return true;
            write_in_thread(v.get(), *w);
            return false;
        },
        GDK_PRIORITY_REDRAW + 4);
}

void hold_drafts(TessarinEditorView* view, bool held) {
    DraftWork& work = DRAFT_WORK.get(view);
    if (work.held == held) return;
    work.held = held;
    GtkTextBuffer* buffer = text_buffer(view);
    if (!held && buffer && gtk_text_buffer_get_modified(buffer)) on_changed_schedule_draft(view);
}

void attach_drafts(TessarinEditorView* view) {
    GtkTextBuffer* buffer = text_buffer(view);
    if (!buffer) return;
    base::WeakRef<TessarinEditorView> weak(view);
    base::connect<void(GtkTextBuffer*)>(buffer, "changed", [weak](GtkTextBuffer*) {
        if (auto v = weak.lock()) on_changed_schedule_draft(v.get());
    });
    // A saved or reloaded document needs no draft.
    base::connect<void(GtkTextBuffer*)>(buffer, "modified-changed", [weak](GtkTextBuffer* b) {
        if (auto v = weak.lock(); v && !gtk_text_buffer_get_modified(b)) discard_draft(v.get());
    });
    DraftWork& work = DRAFT_WORK.get(view);
    // A document whose text all goes in from here on (an opened file, a
    // restored draft) is copied for its drafts as it goes in: a copy of
    // the bytes given to the buffer costs far less than reading them back
    // out of it when the first draft falls due, while the user types.
    if (gtk_text_buffer_get_char_count(buffer) == 0) {
        work.whole = true;
        follow_edits(view, work);
    }
    work.loading = document(view).loading_changed.connect([weak](bool loading) {
        if (auto v = weak.lock()) hold_drafts(v.get(), loading);
    });
    // A view can join its window while its text is still going in.
    if (text_loading(view)) hold_drafts(view, true);
    discard_on_closing(view, work);
}

bool draft_under_way(TessarinEditorView* view) {
    const DraftWork* work = DRAFT_WORK.find(view);
    return work && (work->copying || work->writes_out > 0);
}

void stop_draft_work(TessarinEditorView* view) {
    DraftWork* work = DRAFT_WORK.find(view);
    if (!work) return;
    // A copy that follows the edits stays, for the drafts of later edits.
    if (work->copying) stop_copying(*work);
    if (work->writing) work->writing->cancel();
    work->writing.reset();
    work->again = false;
}

}  // namespace tessarin::editor
