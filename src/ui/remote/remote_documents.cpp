#include "ui/remote/remote_documents.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

#include "base/file_io.h"
#include "base/gobject.h"
#include "base/log.h"
#include "base/main_loop.h"
#include "base/text.h"
#include "config/settings.h"
#include "config/strict_json.h"
#include "text/disk_state.h"
#include "text/paths.h"
#include "text/safe_save.h"
#include "ui/window/services.h"

namespace tessarin::ui {

namespace fs = std::filesystem;

namespace {

TESSARIN_LOGGER(log, "tessarin::ui::remote::remote_documents");

constexpr size_t RECENT_LOCATIONS_KEPT = 12;

// How GLib's URI parser reads user information: with a password, kept as
// written, and relaxed, so that an '@' typed unescaped in it runs on to the
// last '@' of the authority.
constexpr GUriFlags USER_INFO_FLAGS =
    GUriFlags(G_URI_FLAGS_HAS_PASSWORD | G_URI_FLAGS_ENCODED | G_URI_FLAGS_PARSE_RELAXED);

// A location as GLib's URI parser splits it.
struct UriParts {
    base::GCharPtr scheme, user, password, auth_params, host, path, query, fragment;
    int port = -1;
};

std::optional<UriParts> split_uri(const std::string& location) {
    char *scheme = nullptr, *user = nullptr, *password = nullptr, *auth_params = nullptr, *host = nullptr,
         *path = nullptr, *query = nullptr, *fragment = nullptr;
    UriParts parts;
    const bool split =
        g_uri_split_with_user(location.c_str(), USER_INFO_FLAGS, &scheme, &user, &password, &auth_params,
                              &host, &parts.port, &path, &query, &fragment, nullptr);
    parts.scheme.reset(scheme);
    parts.user.reset(user);
    parts.password.reset(password);
    parts.auth_params.reset(auth_params);
    parts.host.reset(host);
    parts.path.reset(path);
    parts.query.reset(query);
    parts.fragment.reset(fragment);
    if (!split) return std::nullopt;
    return parts;
}

std::string joined_without_password(const UriParts& uri) {
    return base::take_string(g_uri_join_with_user(G_URI_FLAGS_ENCODED, uri.scheme.get(), uri.user.get(),
                                                  nullptr, uri.auth_params.get(), uri.host.get(), uri.port,
                                                  uri.path.get(), uri.query.get(), uri.fragment.get()));
}

// The widest stretch of a location that could be user information with a
// password: after "scheme://" (or from the start, as in
// "user:password@host:path") a user without '/', '?' or '#', a ':', and a
// password up to the last '@' of the text. A password typed with an
// unescaped '/', '?' or '#' makes GLib (and GIO) end the authority inside
// it; only this reading is sure to cover the rest.
struct WidestUserInfo {
    size_t start = 0;
    size_t colon = 0;
    size_t at = 0;
};

std::optional<WidestUserInfo> widest_user_info(std::string_view location) {
    const size_t sep = location.find("://");
    const size_t start = sep == std::string_view::npos ? 0 : sep + 3;
    const size_t colon = location.find(':', start);
    if (colon == std::string_view::npos) return std::nullopt;
    if (location.substr(start, colon - start).find_first_of("/?#") != std::string_view::npos)
        return std::nullopt;
    const size_t at = location.rfind('@');
    if (at == std::string_view::npos || at < colon) return std::nullopt;
    return WidestUserInfo{start, colon, at};
}

// Where the authority ends by the URI rules: at the first '/', '?' or '#'.
size_t authority_end(std::string_view location, size_t start) {
    const size_t end = location.find_first_of("/?#", start);
    return end == std::string_view::npos ? location.size() : end;
}

// The character before or at a byte offset; 0 at either end, and for a
// byte that starts no valid character, so that such a byte never spares a
// secret.
gunichar character_before(const std::string& text, size_t at) {
    if (at == 0) return 0;
    const char* prev = g_utf8_find_prev_char(text.c_str(), text.c_str() + at);
    if (!prev) return 0;
    const gunichar c = g_utf8_get_char_validated(prev, static_cast<gssize>(text.c_str() + at - prev));
    return c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2) ? 0 : c;
}

gunichar character_at(const std::string& text, size_t at) {
    if (at >= text.size()) return 0;
    const gunichar c = g_utf8_get_char_validated(text.c_str() + at, static_cast<gssize>(text.size() - at));
    return c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2) ? 0 : c;
}

// Replaces `secret` in the text with "***": everywhere when it has three
// characters or more; a shorter one only where it does not touch a letter
// or digit on a side where it has one itself, as masking every such letter
// would wreck the message while telling nothing.
void mask_in(std::string& text, const std::string& secret) {
    if (secret.empty()) return;
    constexpr std::string_view MASK = "***";
    const bool valid = g_utf8_validate_len(secret.data(), secret.size(), nullptr);
    const size_t characters =
        valid ? static_cast<size_t>(g_utf8_strlen(secret.data(), static_cast<gssize>(secret.size())))
              : secret.size();
    const bool everywhere = characters >= 3;
    const bool word_start = g_unichar_isalnum(character_at(secret, 0));
    const bool word_end = g_unichar_isalnum(character_before(secret, secret.size()));
    size_t at = text.find(secret);
    while (at != std::string::npos) {
        const bool apart_before = !word_start || !g_unichar_isalnum(character_before(text, at));
        const bool apart_after = !word_end || !g_unichar_isalnum(character_at(text, at + secret.size()));
        if (everywhere || (apart_before && apart_after)) {
            text.replace(at, secret.size(), MASK);
            at = text.find(secret, at + MASK.size());
        } else {
            at = text.find(secret, at + 1);
        }
    }
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty()) return;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// An answer GIO owes; counted as work in flight until it is taken.
struct Awaited {
    GioReady ready;
    base::JobInFlight counted;
};

}  // namespace

void on_gio_ready(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Awaited> awaited(static_cast<Awaited*>(data));
    awaited->ready(source, result);
}

gpointer gio_ready_data(GioReady ready) {
    return new Awaited{std::move(ready), {}};
}

GioFailure gio_failure_of(GError* error) {
    base::GErrorPtr owned(error);
    return GioFailure::from(error);
}

void query_etag(GFile* file, std::function<void(std::optional<std::string>)> done) {
    g_file_query_info_async(
        file, G_FILE_ATTRIBUTE_ETAG_VALUE, G_FILE_QUERY_INFO_NONE, G_PRIORITY_DEFAULT, nullptr, on_gio_ready,
        gio_ready_data([done = std::move(done)](GObject* source, GAsyncResult* result) {
            auto info = base::adopt_ref(g_file_query_info_finish(G_FILE(source), result, nullptr));
            const char* etag = info ? g_file_info_get_etag(info.get()) : nullptr;
            done(etag && *etag ? std::optional<std::string>(etag) : std::nullopt);
        }));
}

std::optional<std::string> remote_scheme(std::string_view location) {
    size_t sep = location.find("://");
    if (sep == std::string_view::npos || sep == 0) return std::nullopt;
    std::string_view scheme = location.substr(0, sep);
    if (scheme == "file") return std::nullopt;
    return std::string(scheme);
}

std::string uri_without_password(const std::string& location) {
    auto uri = split_uri(location);
    if (!uri) return location_without_password(location);
    return uri->password ? joined_without_password(*uri) : location;
}

namespace {

base::Status make_dirs(const fs::path& dir, int mode) {
    if (g_mkdir_with_parents(dir.c_str(), mode) != 0) return tl::unexpected(base::error_from_errno(errno));
    return {};
}

// Writes the temporary file completely; the caller renames or removes it.
base::Status write_part_file(const fs::path& part, std::string_view bytes) {
    int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return tl::unexpected(base::error_from_errno(errno));
    auto fail = [fd](int err) -> base::Status {
        ::close(fd);
        return tl::unexpected(base::error_from_errno(err));
    };
    while (::fchmod(fd, 0600) != 0)
        if (errno != EINTR) return fail(errno);
    if (auto written = text::write_all(fd, bytes); !written) {
        ::close(fd);
        return written;
    }
    while (::fsync(fd) != 0)
        if (errno != EINTR) return fail(errno);
    if (::close(fd) != 0) return tl::unexpected(base::error_from_errno(errno));
    return {};
}

nlohmann::ordered_json synced_json(const SyncedMap& map) {
    nlohmann::ordered_json root = nlohmann::ordered_json::object();
    for (const auto& [copy, synced] : map) {
        nlohmann::ordered_json entry = nlohmann::ordered_json::object();
        entry["uri"] = synced.uri;
        entry["etag"] = synced.etag ? nlohmann::ordered_json(*synced.etag) : nlohmann::ordered_json(nullptr);
        entry["hash"] = synced.hash;
        root[copy] = std::move(entry);
    }
    return root;
}

fs::path synced_path() {
    return remote_state_dir() / "synced.json";
}

}  // namespace

// Records are kept by components, so that paths with the same components
// (repeated or trailing separators, inner ".") share one entry.
std::optional<RemoteDocument> RemoteDocuments::find(const fs::path& copy) const {
    auto found = documents_.find(text::path_components(copy));
    if (found == documents_.end()) return std::nullopt;
    return found->second;
}

void RemoteDocuments::set(const fs::path& copy, RemoteDocument document) {
    documents_[text::path_components(copy)] = std::move(document);
}

GioFailure GioFailure::from(const GError* error) {
    if (!error) return GioFailure{G_IO_ERROR, G_IO_ERROR_FAILED, "unknown error"};
    return GioFailure{error->domain, error->code, error->message ? error->message : ""};
}

GioFailure GioFailure::io(GIOErrorEnum code, std::string message) {
    return GioFailure{G_IO_ERROR, code, std::move(message)};
}

// --- Locations -------------------------------------------------------------------

std::string location_without_password(std::string_view location) {
    const std::string text(location);
    const auto widest = widest_user_info(location);
    const auto uri = split_uri(text);
    // The URI rules cannot read it, see no authority in it, or an '@' lies
    // past the authority they see: a password with a '/', '?' or '#' typed
    // in it may run up to there.
    const bool has_authority = location.find("://") != std::string_view::npos;
    if (widest && (!uri || !has_authority || widest->at >= authority_end(location, widest->start))) {
        std::string out(location.substr(0, widest->colon));
        out += location.substr(widest->at);
        return out;
    }
    if (uri && uri->password) return joined_without_password(*uri);
    return text;
}

std::string without_password_in(std::string text, const std::string& location) {
    // Each reading's user information as written, with its user and password.
    struct Reading {
        std::string user_info, user, password;
    };
    std::vector<Reading> readings;
    if (auto widest = widest_user_info(location)) {
        readings.push_back({location.substr(widest->start, widest->at - widest->start),
                            location.substr(widest->start, widest->colon - widest->start),
                            location.substr(widest->colon + 1, widest->at - widest->colon - 1)});
    }
    if (auto uri = split_uri(location); uri && uri->password) {
        const std::string user = uri->user ? uri->user.get() : "";
        readings.push_back({user + ":" + uri->password.get(), user, uri->password.get()});
    }
    if (readings.empty()) return text;

    replace_all(text, location, location_without_password(location));
    for (const auto& reading : readings) replace_all(text, reading.user_info, reading.user);
    // The password as written and percent-decoded, whole and in the pieces
    // that a '/', '?', '#' or '@' would cut it into; the longest first, so
    // that a piece never breaks up a longer secret before it is masked.
    std::vector<std::string> secrets;
    auto add_with_pieces = [&secrets](const std::string& secret) {
        secrets.push_back(secret);
        size_t start = 0;
        for (size_t cut = secret.find_first_of("/?#@"); cut != std::string::npos;
             cut = secret.find_first_of("/?#@", start)) {
            secrets.push_back(secret.substr(start, cut - start));
            start = cut + 1;
        }
        if (start > 0) secrets.push_back(secret.substr(start));
    };
    for (const auto& reading : readings) {
        add_with_pieces(reading.password);
        if (char* decoded = g_uri_unescape_string(reading.password.c_str(), nullptr))
            add_with_pieces(base::take_string(decoded));
    }
    std::sort(secrets.begin(), secrets.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const auto& secret : secrets) mask_in(text, secret);
    return text;
}

std::string location_display_name(const std::string& location) {
    auto file = base::adopt_ref(g_file_new_for_uri(location.c_str()));
    char* base_name = g_file_get_basename(file.get());
    std::string name = base_name ? base::make_valid_utf8(base_name) : location_without_password(location);
    g_free(base_name);
    if (GUri* uri = g_uri_parse(location.c_str(), G_URI_FLAGS_PARSE_RELAXED, nullptr)) {
        const char* host = g_uri_get_host(uri);
        if (host && *host) name = fmt::format("{} on {}", name, base::make_valid_utf8(host));
        g_uri_unref(uri);
    }
    // A password with a '/' or an '@' in it can end up in the base name or
    // the host as GIO and the URI rules read the location.
    return without_password_in(name, location);
}

std::string remote_error_text(const std::string& location, const GioFailure& failure) {
    if (failure.is(G_IO_ERROR_NOT_SUPPORTED)) {
        if (auto scheme = remote_scheme(location))
            return fmt::format(
                "Tessarin reaches {}:// locations through GVfs, which is not available here "
                "(install gvfs-backends).",
                *scheme);
    }
    if (failure.is(G_IO_ERROR_NOT_FOUND)) return fmt::format("There is no {}.", location);
    if (failure.is(G_IO_ERROR_PERMISSION_DENIED))
        return fmt::format("Permission to {} was refused.", location);
    return failure.message;
}

// --- Copies ------------------------------------------------------------------------

fs::path remote_state_dir() {
    if (auto cache = text::cache_dir()) return *cache / "remote";
    return text::temp_dir() / "tessarin" / "remote";
}

base::Result<fs::path> make_remote_state_dir(const std::optional<fs::path>& cache, const fs::path& tmp) {
    if (cache) {
        fs::path dir = *cache / "remote";
        if (auto made = make_dirs(dir, 0700); !made) return tl::unexpected(made.error());
        if (::chmod(dir.c_str(), 0700) != 0) return tl::unexpected(base::error_from_errno(errno));
        return dir;
    }
    // In the shared temporary folder anyone may have made these folders
    // first, to read the copies or to plant some of their own.
    if (auto made = make_dirs(tmp, 0700); !made) return tl::unexpected(made.error());
    fs::path dir = tmp / "tessarin";
    if (auto ours = text::ensure_private_dir(dir); !ours) return tl::unexpected(ours.error());
    dir /= "remote";
    if (auto ours = text::ensure_private_dir(dir); !ours) return tl::unexpected(ours.error());
    return dir;
}

base::Status prepare_remote_state_dir() {
    auto dir = make_remote_state_dir(text::cache_dir(), text::temp_dir());
    if (!dir) return tl::unexpected(dir.error());
    return {};
}

std::optional<fs::path> remote_copy_path(const std::string& location) {
    GUri* uri = g_uri_parse(location.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return std::nullopt;
    std::string authority;
    if (const char* info = g_uri_get_userinfo(uri)) {
        std::string_view user(info);
        user = user.substr(0, user.find(':'));
        if (!user.empty()) authority = fmt::format("{}@", user);
    }
    if (const char* host = g_uri_get_host(uri)) {
        std::string_view text(host);
        authority += text.find(':') != std::string_view::npos ? fmt::format("[{}]", text) : std::string(text);
    }
    if (int port = g_uri_get_port(uri); port > 0) authority += fmt::format(":{}", port);
    for (char& c : authority)
        if (c == '/') c = '_';
    if (authority.empty()) authority = "_";
    std::string scheme = g_uri_get_scheme(uri);
    std::string path = g_uri_get_path(uri);
    g_uri_unref(uri);
    if (authority == "." || authority == "..") return std::nullopt;

    fs::path copy = remote_state_dir() / scheme / authority;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string_view part(path.data() + start, end - start);
        if (!part.empty() && part != "." && part != "..") copy /= std::string(part);
        start = end + 1;
    }
    return copy;
}

base::Status write_atomically(const fs::path& target, std::string_view bytes) {
    if (auto ready = prepare_remote_state_dir(); !ready) return ready;
    fs::path folder = target.parent_path();
    if (!folder.empty())
        if (auto made = make_dirs(folder, 0700); !made) return made;
    fs::path part = folder / fmt::format(".{}.tessarin-part", target.filename().native());
    ::unlink(part.c_str());
    auto written = write_part_file(part, bytes);
    if (written && ::rename(part.c_str(), target.c_str()) != 0)
        written = tl::unexpected(base::error_from_errno(errno));
    if (!written) ::unlink(part.c_str());
    return written;
}

base::Result<SyncedMap> parse_synced(std::string_view text) {
    auto parsed = config::parse_strict_json(text);
    if (!parsed) return tl::unexpected(parsed.error());
    if (!parsed->is_object()) return base::fail(base::ErrorKind::InvalidData, "synced.json is not an object");
    SyncedMap map;
    for (const auto& [copy, value] : parsed->items()) {
        // An init-capture, as clang 14 (the fuzz build's) cannot capture a
        // structured binding.
        auto wrong = [&copy = copy](const char* what) {
            return base::fail(base::ErrorKind::InvalidData, fmt::format("`{}`: {}", copy, what));
        };
        if (!value.is_object()) return wrong("not an object");
        auto uri = value.find("uri");
        if (uri == value.end() || !uri->is_string()) return wrong("\"uri\" missing or not a string");
        auto hash = value.find("hash");
        if (hash == value.end() || !hash->is_number_unsigned())
            return wrong("\"hash\" missing or not an integer");
        Synced synced{uri->get<std::string>(), std::nullopt, hash->get<std::uint64_t>()};
        if (auto etag = value.find("etag"); etag != value.end() && !etag->is_null()) {
            if (!etag->is_string()) return wrong("\"etag\" is neither a string nor null");
            synced.etag = etag->get<std::string>();
        }
        map.emplace(copy, std::move(synced));
    }
    return map;
}

SyncedMap load_synced() {
    auto text = base::read_file(synced_path());
    if (!text) return {};
    auto map = parse_synced(*text);
    return map ? std::move(*map) : SyncedMap{};
}

void record_sent_hash(const fs::path& copy, const std::string& location,
                      const std::optional<std::string>& etag, std::uint64_t hash) {
    SyncedMap map = load_synced();
    map[base::make_valid_utf8(copy.native())] = Synced{location_without_password(location), etag, hash};
    auto text = config::render_json(synced_json(map));
    base::Status written =
        text ? write_atomically(synced_path(), *text) : base::Status(tl::unexpected(text.error()));
    if (!written) log().warn("Could not note what was sent: {}", written.error().message);
}

void record_sent(const fs::path& copy, const std::string& location, const std::optional<std::string>& etag,
                 std::string_view bytes) {
    record_sent_hash(copy, location, etag, text::content_hash(bytes));
}

// --- Recent locations --------------------------------------------------------------

base::Result<fs::path> recent_locations_path() {
    auto dir = text::config_dir();
    if (!dir) return base::fail(dir.error());
    return *dir / "recent_locations.json";
}

std::vector<std::string> load_recent_locations() {
    auto path = recent_locations_path();
    if (!path) return {};
    auto text = base::read_file(*path);
    if (!text) return {};
    auto parsed = config::parse_strict_json(*text);
    if (!parsed || !parsed->is_array()) return {};
    std::vector<std::string> locations;
    for (const auto& item : *parsed) {
        if (!item.is_string()) return {};
        locations.push_back(item.get<std::string>());
    }
    return locations;
}

void remember_location(const std::string& location) {
    std::string kept = location_without_password(location);
    std::vector<std::string> locations = load_recent_locations();
    std::erase(locations, kept);
    locations.insert(locations.begin(), kept);
    if (locations.size() > RECENT_LOCATIONS_KEPT) locations.resize(RECENT_LOCATIONS_KEPT);
    auto path = recent_locations_path();
    if (!path || !make_dirs(path->parent_path(), 0777)) return;
    auto text = config::render_json(nlohmann::json(locations));
    if (text) (void)text::safe_save(*path, *text);
}

// --- Fetching ----------------------------------------------------------------------

void fetch_remote_copy(std::shared_ptr<RemoteDocuments> documents, GFile* file, bool keep_unsent,
                       std::function<void(FetchResult)> done) {
    auto fail_later = [&done](GioFailure failure) {
        base::queue_on_main(
            [done = std::move(done), failure = std::move(failure)] { done(tl::unexpected(failure)); });
    };
    const std::string location = uri_without_password(base::take_string(g_file_get_uri(file)));
    auto copy = remote_copy_path(location);
    if (!copy)
        return fail_later(GioFailure::io(G_IO_ERROR_INVALID_FILENAME,
                                         fmt::format("{} is not a location Tessarin can open", location)));
    // Nothing is read from the copies folder until it is known to be ours.
    if (auto ready = prepare_remote_state_dir(); !ready)
        return fail_later(GioFailure::io(
            G_IO_ERROR_FAILED, fmt::format("The copy could not be kept: {}", ready.error().message)));

    // Some backends give no entity tag with the bytes they send, though they
    // check one on replacing. The tag asked for before reading then stands
    // in: should the file change in between, the next send is refused rather
    // than overwriting that change.
    auto hold = base::take_ref(file);
    query_etag(file, [documents, hold, location, copy = *copy, keep_unsent,
                      done = std::move(done)](std::optional<std::string> etag_before) mutable {
        g_file_load_contents_async(
            hold.get(), nullptr, on_gio_ready,
            gio_ready_data([documents, location, copy, keep_unsent, etag_before, done = std::move(done)](
                               GObject* source, GAsyncResult* result) {
                char* contents = nullptr;
                gsize length = 0;
                char* etag_out = nullptr;
                GError* error = nullptr;
                if (!g_file_load_contents_finish(G_FILE(source), result, &contents, &length, &etag_out,
                                                 &error))
                    return done(tl::unexpected(gio_failure_of(error)));
                std::string bytes(contents, length);
                g_free(contents);
                std::optional<std::string> etag = etag_before;
                if (etag_out && *etag_out) etag = etag_out;
                g_free(etag_out);

                if (keep_unsent) {
                    if (auto present = base::read_file(copy)) {
                        SyncedMap synced = load_synced();
                        auto entry = synced.find(base::make_valid_utf8(copy.native()));
                        bool unsent = entry != synced.end()
                                          ? text::content_hash(*present) != entry->second.hash
                                          : *present != bytes;
                        if (unsent) {
                            std::optional<std::string> known;
                            if (entry != synced.end()) known = entry->second.etag;
                            documents->set(copy, RemoteDocument{location, known});
                            return done(Fetched{FetchOutcome::Kept, copy});
                        }
                    }
                }
                if (auto written = write_atomically(copy, bytes); !written)
                    return done(tl::unexpected(GioFailure::io(
                        G_IO_ERROR_FAILED,
                        fmt::format("The copy could not be kept: {}", written.error().message))));
                record_sent(copy, location, etag, bytes);
                documents->set(copy, RemoteDocument{location, etag});
                done(Fetched{FetchOutcome::Fetched, copy});
            }));
    });
}

namespace {

const ServiceSlot<RemoteDocuments> REMOTE_DOCUMENTS;

}  // namespace

std::shared_ptr<RemoteDocuments> remote_documents_service(GApplication* app) {
    Services* s = services(app);
    return s ? REMOTE_DOCUMENTS.get(*s) : nullptr;
}

std::shared_ptr<RemoteDocuments> remote_documents_of(GtkWidget* widget) {
    Services* s = services_of(widget);
    return s ? REMOTE_DOCUMENTS.get(*s) : nullptr;
}

}  // namespace tessarin::ui
