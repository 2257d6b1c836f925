/*
 * Replaces regex matches in files on disk and computes the same change for a text in memory.
 * replace_in_files_worker takes files one by one through replace_in_file, which reads the bytes
 * with a DiskState, decodes them, replaces line by line, encodes in the same format and hands the
 * result to safe_save. A stage that fails ends that file with a reason in words, before anything
 * is written. The DiskState from the read is compared with the disk just before the write. For
 * text in memory, collect_matches records changed lines by byte offset and apply_line_replacements
 * puts such records in.
 */
#include "text/search/replace_in_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

#include "base/file_io.h"
#include "text/codec.h"
#include "text/disk_state.h"
#include "text/safe_save.h"

namespace tessarin::text {

namespace {

using base::Fd;

constexpr std::string_view LOAD_WARNING_REASON =
    "saving it would change more than the matches (it mixes line endings, or has bytes that are not valid "
    "in its encoding)";
constexpr std::string_view COSTLY_REASON =
    "some of its lines were too costly to search, so not every match could be found";

std::string system_text(int error) {
    return std::system_category().message(error);
}

// Metadata and bytes come from the same open descriptor, so they describe one file even if the
// path is given to another meanwhile.
struct ReadFile {
    std::string bytes;
    DiskState state;
};

// The file's bytes and what it was when read, without following a link or
// waiting on anything but a regular file.
std::variant<ReadFile, std::string> read_plain_file(const std::filesystem::path& path) {
    // O_NOFOLLOW makes the open fail when the last path component is a link, and O_NONBLOCK keeps
    // it from hanging on a FIFO that has no writer.
    const Fd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return system_text(errno);
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) return system_text(errno);
    if (!S_ISREG(st.st_mode)) return std::string(CHANGED_MEANWHILE);
    if (uint64_t(st.st_size) > MAX_REPLACE_FILE_BYTES) return std::string(TOO_LARGE_TO_REPLACE);
    ReadFile file;
    file.bytes.resize(size_t(st.st_size));
    size_t filled = 0;
    // The size from fstat is only a first guess: a full buffer grows, and the loop ends when read
    // returns 0. Growing comes before reading because a request for 0 bytes, as with an empty
    // file, would look like the end.
    for (;;) {
        if (filled == file.bytes.size()) {
            // It grew since fstat: the size cap holds all the same.
            if (filled > MAX_REPLACE_FILE_BYTES) return std::string(TOO_LARGE_TO_REPLACE);
            file.bytes.resize(file.bytes.size() + 64 * 1024);
        }
        const ssize_t got = read(fd.get(), file.bytes.data() + filled, file.bytes.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return system_text(errno);
        if (got == 0) break;
        filled += size_t(got);
    }
    // Cuts off the unused rest of the buffer before hashing, so the hash covers only bytes that
    // came from the file.
    file.bytes.resize(filled);
    take_metadata(file.state, st);
    file.state.hash = content_hash(file.bytes);
    return file;
}

// Still the plain file that was read: not swapped for a link or anything
// else, and its content unchanged.
bool unchanged_since(const std::filesystem::path& path, const DiskState& state) {
    struct stat st {};
    // lstat looks at the path itself, so a link put there is seen as a link even when it leads to
    // the same file.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // Another file renamed over the path counts as a change even when its bytes are equal.
    if (uint64_t(st.st_ino) != state.inode || uint64_t(st.st_dev) != state.device) return false;
    return std::holds_alternative<DiskUnchanged>(check_disk_change(path, state));
}

}  // namespace

std::vector<LineReplacement> collect_matches(std::string_view text, Regex& regex,
                                             std::string_view replacement, bool regex_mode, size_t* costly) {
    std::vector<LineReplacement> lines;
    size_t start = 0;
    uint32_t index = 0;
    while (start < text.size()) {
        const size_t nl = text.find('\n', start);
        const size_t end = nl == std::string_view::npos ? text.size() : nl;
        const std::string_view line = text.substr(start, end - start);
        ReplaceResult replaced = replace_all(regex, line, replacement, regex_mode);
        if (replaced.limit_hit && costly) ++*costly;
        if (replaced.count > 0)
            lines.push_back(
                LineReplacement{std::move(replaced.text), index, replaced.count, start, line.size()});
        ++index;
        // Steps over the LF. Without one, `end` is the text size and this goes past it, which ends
        // the loop.
        start = end + 1;
    }
    return lines;
}

// Copies the unchanged stretches between records, so the records must be in ascending offset
// order. With "a\nbb\nc" and "X" for offset 2, length 2, it appends "a\n", then "X", then the tail
// "\nc".
std::string apply_line_replacements(std::string_view text, const std::vector<LineReplacement>& lines) {
    std::string out;
    out.reserve(text.size());
    size_t copied = 0;  // text[0..copied) is in `out`
    for (const LineReplacement& line : lines) {
        // A record that starts before the end of the last one applied, or reaches past the text,
        // is skipped and the old bytes stay.
        if (line.offset < copied || line.offset + line.length > text.size()) continue;
        out.append(text.substr(copied, line.offset - copied));
        out += line.text;
        copied = line.offset + line.length;
    }
    out.append(text.substr(copied));
    return out;
}

ReplacedText replace_lines(std::string_view text, Regex& regex, std::string_view replacement,
                           bool regex_mode) {
    ReplacedText out;
    out.text.reserve(text.size());
    size_t start = 0;
    while (start < text.size()) {
        const size_t nl = text.find('\n', start);
        const size_t end = nl == std::string_view::npos ? text.size() : nl;
        const std::string_view line = text.substr(start, end - start);
        ReplaceResult replaced = replace_all(regex, line, replacement, regex_mode);
        if (replaced.limit_hit) ++out.costly;
        if (replaced.count > 0)
            out.text += replaced.text;
        else
            out.text.append(line);
        out.count += replaced.count;
        // The LF is added only where the old text had one, so a text without a final line break
        // does not gain one.
        if (nl != std::string_view::npos) out.text.push_back('\n');
        start = end + 1;
    }
    return out;
}

ReplaceOutcome replace_in_file(const std::filesystem::path& path, Regex& regex, std::string_view replacement,
                               bool regex_mode, const std::function<void()>& before_check) {
    ReplaceOutcome outcome{path, size_t(0)};
    auto read = read_plain_file(path);
    if (auto* reason = std::get_if<std::string>(&read)) {
        outcome.result = std::move(*reason);
        return outcome;
    }
    ReadFile& file = std::get<ReadFile>(read);
    // Copied out because it is needed for the check after `read` has served its purpose.
    const DiskState state = file.state;
    auto decoded = decode_text(file.bytes);
    // From here on the bytes read are not needed: each copy given back
    // as soon as it is done with keeps a large file's peak low.
    std::string().swap(file.bytes);
    if (!decoded) {
        outcome.result = std::string(display_text(decoded.error()));
        return outcome;
    }
    if (decoded->warning) {
        outcome.result = std::string(LOAD_WARNING_REASON);
        return outcome;
    }
    ReplacedText replaced = replace_lines(decoded->text, regex, replacement, regex_mode);
    // One line given up at the limit is enough to leave the whole file alone, since the rewrite
    // would be partial.
    if (replaced.costly > 0) {
        outcome.result = std::string(COSTLY_REASON);
        return outcome;
    }
    // Returns with the initial count of 0, before encoding and writing, so a file without matches
    // is not touched.
    if (replaced.count == 0) return outcome;
    std::string().swap(decoded->text);
    auto encoded = encode_text(replaced.text, decoded->format);
    std::string().swap(replaced.text);
    if (!encoded) {
        outcome.result = display_text(encoded.error());
        return outcome;
    }
    if (before_check) before_check();
    // Comes right before the write because safe_save follows links and would itself write through
    // one.
    if (!unchanged_since(path, state)) {
        outcome.result = std::string(CHANGED_MEANWHILE);
        return outcome;
    }
    if (auto saved = safe_save(path, *encoded); !saved) {
        outcome.result = saved.error().message;
        return outcome;
    }
    outcome.result = replaced.count;
    return outcome;
}

// Gives one outcome per file in the order of `files`. Memory running out is caught per file, so
// one large file does not cost the outcomes of the others.
std::vector<ReplaceOutcome> replace_in_files_worker(const std::vector<std::filesystem::path>& files,
                                                    Regex& regex, std::string_view replacement,
                                                    bool regex_mode) {
    std::vector<ReplaceOutcome> outcomes;
    outcomes.reserve(files.size());
    for (const auto& path : files) {
        try {
            outcomes.push_back(replace_in_file(path, regex, replacement, regex_mode));
        } catch (const std::bad_alloc&) {
            // Every copy of the file made so far is gone again by now.
            outcomes.push_back(ReplaceOutcome{path, std::string(OUT_OF_MEMORY_TO_REPLACE)});
        }
    }
    return outcomes;
}

}  // namespace tessarin::text
