#include "editor/spelling/spell_service.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <iterator>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/file_io.h"
#include "base/log.h"
#include "base/main_loop.h"
#include "base/text.h"
#include "text/spelling/spell_words.h"
#include "text/paths.h"

namespace tessarin::editor {

namespace fs = std::filesystem;

namespace {

auto& log() {
    static auto& l = base::logger("tessarin::editor::spell_view");
    return l;
}

bool has_control_character(std::string_view word) {
    for (char c : word)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    // C1 controls and the Unicode line and paragraph separators.
    return word.find("\xC2\x85") != std::string_view::npos ||
           word.find("\xE2\x80\xA8") != std::string_view::npos ||
           word.find("\xE2\x80\xA9") != std::string_view::npos;
}

// Appends one line in one write, after a line feed when the file does not
// end in one (edited by hand), so words never run together. The file is
// never rewritten: one we cannot read is never replaced.
base::Status append_word(const fs::path& file, const std::string& word) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) return base::fail(ec.message());
    int fd = ::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return tl::unexpected(base::error_from_errno(errno));
    base::Fd closer(fd);
    struct stat st {};
    char last = '\n';
    if (::fstat(fd, &st) == 0 && st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) != 1) last = '\n';
    std::string line;
    if (last != '\n') line += '\n';
    line += word;
    line += '\n';
    const ssize_t n = ::write(fd, line.data(), line.size());
    if (n < 0) return tl::unexpected(base::error_from_errno(errno));
    if (std::size_t(n) != line.size()) return base::fail("the word was written only in part");
    if (closer.close() != 0) return tl::unexpected(base::error_from_errno(errno));
    return {};
}

}  // namespace

WordList parse_word_list(std::string_view text) {
    WordList list;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        // One line that does not decode costs that line, not the others.
        if (!g_utf8_validate_len(line.data(), gssize(line.size()), nullptr)) {
            ++list.lines_skipped;
        } else if (const std::string_view word = base::trim_space(line); !word.empty()) {
            list.words.emplace(word);
        }
        at = end + 1;
    }
    return list;
}

// How long one judging job runs before it hands what it has to the main
// loop, so marks come in while a long list is judged; and how many verdicts
// a dictionary keeps before it forgets them all and starts again.
constexpr auto JUDGING_SLICE = std::chrono::milliseconds(50);
constexpr std::size_t MAX_VERDICTS = 100000;

// What the running judging job is at: the index of the word it judges,
// or building its checker, or done with its answer on the way.
constexpr std::size_t BUILDING = std::size_t(-1);
constexpr std::size_t DONE = std::size_t(-2);

struct SpellService::Judging {
    std::unordered_map<std::string, bool> verdicts;
    // Queued or being judged: asked for once only.
    std::unordered_set<std::string> asked;
    std::vector<std::string> queued;
    bool running = false;
    // Words the checker was given up on: never asked again, even once the
    // verdicts are forgotten, each would hold a worker again.
    std::unordered_set<std::string> given_up;
    bool given_up_told = false;
    // The checker built after one was given up; null while the loaded one
    // serves, or while a fresh one is due.
    std::shared_ptr<const text::SpellChecker> checker;
    bool fresh_checker_due = false;
    // The running job: its number (a result of an older one is dropped),
    // its words, where it is in them, and the bound on the word it judges.
    std::uint64_t job = 0;
    std::vector<std::string> in_job;
    std::shared_ptr<std::atomic<std::size_t>> at;
    base::Timeout bound;
};

struct SpellService::WorkerCheckers {
    // Touched only by the one suggestion job that runs at a time.
    std::map<std::string, std::unique_ptr<text::SpellChecker>, std::less<>> checkers;
};

SpellService::SpellService(std::vector<fs::path> folders, std::optional<fs::path> word_file)
    : folders_(std::move(folders)),
      word_file_(std::move(word_file)),
      worker_checkers_(std::make_shared<WorkerCheckers>()) {}

SpellService::~SpellService() = default;

std::shared_ptr<SpellService> SpellService::from_environment() {
    std::optional<fs::path> word_file;
    if (auto dir = text::config_dir()) word_file = *dir / "dictionary.txt";
    return std::make_shared<SpellService>(text::dictionary_folders(), std::move(word_file));
}

const std::vector<text::InstalledDictionary>& SpellService::installed() {
    if (!installed_) installed_ = text::find_dictionaries(folders_);
    return *installed_;
}

SpellService::Loaded SpellService::cached(std::string_view name) const {
    auto it = cache_.find(name);
    return it == cache_.end() ? nullptr : it->second;
}

void SpellService::request(const std::string& name, std::function<void(Loaded)> on_loaded) {
    if (!file_words_asked_ && word_file_) {
        file_words_asked_ = true;
        base::run_in_thread<WordList>(
            [file = *word_file_] {
                auto bytes = base::read_file(file);
                if (bytes) return parse_word_list(*bytes);
                WordList none;
                // A list not made yet is no trouble; one that cannot be read is.
                if (bytes.error().kind != base::ErrorKind::NotFound) none.failure = bytes.error().message;
                return none;
            },
            [weak = weak_from_this(), file = *word_file_](base::Result<WordList> list) {
                auto self = weak.lock();
                if (!self || !list) return;
                if (!list->failure.empty()) {
                    self->word_file_problem_ = fmt::format("Your words in {} could not be read: {}",
                                                           file.filename().string(), list->failure);
                } else if (list->lines_skipped > 0) {
                    self->word_file_problem_ = fmt::format(
                        "{} could not be read whole: {} line(s) are not UTF-8 text and were left out. "
                        "The other words are kept.",
                        file.filename().string(), list->lines_skipped);
                }
                self->merge_file_words(std::move(list->words));
            },
            base::Pool::Short);
    }
    if (Loaded loaded = cached(name)) {
        on_loaded(loaded);
        return;
    }
    auto& waiting = waiters_[name];
    waiting.callbacks.push_back(std::move(on_loaded));
    if (waiting.callbacks.size() > 1) return;
    for (const text::InstalledDictionary& d : installed()) {
        if (d.name != name) continue;
        start_load(d);
        return;
    }
    waiters_.erase(name);
}

void SpellService::start_load(const text::InstalledDictionary& dictionary) {
    ++loads_started_;
    using LoadResult = base::Result<text::LoadedDictionary>;
    base::run_in_thread<LoadResult>(
        [aff = dictionary.aff_path, dic = dictionary.dic_path] { return text::load_dictionary(aff, dic); },
        [weak = weak_from_this(), name = dictionary.name](base::Result<LoadResult> ran) {
            auto self = weak.lock();
            if (!self) return;
            std::vector<std::function<void(Loaded)>> callbacks;
            if (auto it = self->waiters_.find(name); it != self->waiters_.end()) {
                callbacks = std::move(it->second.callbacks);
                self->waiters_.erase(it);
            }
            LoadResult result = ran ? std::move(*ran) : LoadResult(tl::unexpected(ran.error()));
            if (!result) {
                log().warn("Could not read the {} dictionary: {}", name, result.error().message);
                return;
            }
            auto loaded = std::make_shared<const text::LoadedDictionary>(std::move(*result));
            self->cache_[name] = loaded;
            for (auto& callback : callbacks) callback(loaded);
        },
        base::Pool::Long);
}

std::optional<std::string> SpellService::take_word_file_problem() {
    return std::exchange(word_file_problem_, std::nullopt);
}

void SpellService::merge_file_words(WordSet file_words) {
    if (file_words.empty() && !word_file_problem_) return;
    auto merged = std::make_shared<WordSet>(*words_);
    merged->merge(file_words);
    words_ = std::move(merged);
    words_changed.emit();
}

base::Status SpellService::add_word(std::string_view word, bool persist) {
    if (word.empty() || has_control_character(word) ||
        !g_utf8_validate_len(word.data(), gssize(word.size()), nullptr))
        return base::fail(base::ErrorKind::InvalidData, "a word holds no line break or control character");
    const std::string stored = text::plain_apostrophes(word);
    auto grown = std::make_shared<WordSet>(*words_);
    grown->insert(stored);
    words_ = std::move(grown);
    base::Status written;
    if (persist) {
        if (!word_file_) {
            written = base::fail("there is no configuration folder");
        } else {
            written = append_word(*word_file_, stored);
        }
        if (!written) log().warn("Could not add {} to the dictionary: {}", stored, written.error().message);
    }
    words_changed.emit();
    return written;
}

void SpellService::request_suggestions(const std::string& name, std::string word,
                                       std::function<void(std::vector<std::string>)> done) {
    pending_ = SuggestionRequest{name, std::move(word), std::move(done)};
    if (!suggesting_) start_suggestions();
}

void SpellService::start_suggestions() {
    if (!pending_) return;
    SuggestionRequest request = std::move(*pending_);
    pending_.reset();
    Loaded loaded = cached(request.name);
    if (!loaded) {
        request.done({});
        return;
    }
    suggesting_ = true;
    base::run_in_thread<std::vector<std::string>>(
        [checkers = worker_checkers_, texts = loaded->texts, name = request.name, word = request.word] {
            auto& checker = checkers->checkers[name];
            if (!checker) {
                auto built = text::build_spell_checker(*texts);
                if (!built) return std::vector<std::string>{};
                checker = std::move(*built);
            }
            return checker->suggest(word);
        },
        [weak = weak_from_this(),
         done = std::move(request.done)](base::Result<std::vector<std::string>> result) {
            auto self = weak.lock();
            if (!self) return;
            self->suggesting_ = false;
            done(result ? std::move(*result) : std::vector<std::string>{});
            self->start_suggestions();
        },
        base::Pool::Short);
}

SpellService::Judging& SpellService::judging(std::string_view name) {
    auto it = judging_.find(name);
    if (it == judging_.end()) it = judging_.emplace(std::string(name), std::make_unique<Judging>()).first;
    return *it->second;
}

std::optional<bool> SpellService::verdict(std::string_view name, const std::string& word) const {
    auto it = judging_.find(name);
    if (it == judging_.end()) return std::nullopt;
    if (it->second->given_up.contains(word)) return true;
    auto found = it->second->verdicts.find(word);
    if (found == it->second->verdicts.end()) return std::nullopt;
    return found->second;
}

std::size_t SpellService::verdicts_pending() const {
    std::size_t pending = 0;
    for (const auto& [name, j] : judging_) pending += j->asked.size();
    return pending;
}

void SpellService::request_verdicts(const std::string& name, std::vector<std::string> words) {
    if (words.empty() || !cached(name)) return;
    Judging& j = judging(name);
    std::vector<std::string> fresh;
    for (std::string& word : words) {
        if (j.verdicts.contains(word) || j.given_up.contains(word) || !j.asked.insert(word).second) continue;
        fresh.push_back(std::move(word));
    }
    if (fresh.empty()) return;
    // The words asked for now are on screen now: they go before older ones.
    fresh.insert(fresh.end(), std::make_move_iterator(j.queued.begin()),
                 std::make_move_iterator(j.queued.end()));
    j.queued = std::move(fresh);
    start_judging(name);
}

void SpellService::start_judging(const std::string& name) {
    Judging& j = judging(name);
    if (j.running || j.queued.empty()) return;
    Loaded loaded = cached(name);
    if (!loaded) {
        j.queued.clear();
        j.asked.clear();
        return;
    }
    j.running = true;
    const std::uint64_t job = ++j.job;
    j.in_job = std::exchange(j.queued, {});
    j.at = std::make_shared<std::atomic<std::size_t>>(BUILDING);
    struct Judged {
        std::vector<std::pair<std::string, bool>> verdicts;
        std::vector<std::string> rest;
        // The checker the job built, to be kept for the next jobs.
        std::shared_ptr<const text::SpellChecker> fresh;
        bool unbuilt = false;
    };
    std::shared_ptr<const text::SpellChecker> checker =
        j.fresh_checker_due ? nullptr : (j.checker ? j.checker : loaded->checker);
    base::run_in_thread<Judged>(
        [checker, texts = loaded->texts, words = j.in_job, at = j.at]() mutable {
            Judged judged;
            if (!checker) {
                auto built = text::build_spell_checker(*texts);
                if (!built) {
                    judged.unbuilt = true;
                    return judged;
                }
                checker = judged.fresh = std::move(*built);
            }
            const auto until = std::chrono::steady_clock::now() + JUDGING_SLICE;
            std::size_t i = 0;
            while (i < words.size()) {
                at->store(i);
                const bool right = checker->check(words[i]);
                judged.verdicts.emplace_back(std::move(words[i]), right);
                ++i;
                if (std::chrono::steady_clock::now() >= until) break;
            }
            judged.rest.assign(std::make_move_iterator(words.begin() + std::ptrdiff_t(i)),
                               std::make_move_iterator(words.end()));
            at->store(DONE);
            return judged;
        },
        [weak = weak_from_this(), name, job](base::Result<Judged> judged) {
            auto self = weak.lock();
            if (!self) return;
            Judging& j = self->judging(name);
            // A job given up on: its words were queued again meanwhile.
            if (j.job != job) return;
            j.running = false;
            j.bound.stop();
            j.in_job.clear();
            std::vector<std::string> misspelled;
            if (judged && judged->unbuilt) {
                log().warn("The {} dictionary could not be read again; spelling in it stops", name);
                j.queued.clear();
                j.asked.clear();
                return;
            }
            if (judged) {
                if (judged->fresh) {
                    j.checker = std::move(judged->fresh);
                    j.fresh_checker_due = false;
                }
                if (j.verdicts.size() + judged->verdicts.size() > MAX_VERDICTS) j.verdicts.clear();
                for (auto& [word, right] : judged->verdicts) {
                    j.asked.erase(word);
                    if (!right) misspelled.push_back(word);
                    j.verdicts.insert_or_assign(std::move(word), right);
                }
                j.queued.insert(j.queued.end(), std::make_move_iterator(judged->rest.begin()),
                                std::make_move_iterator(judged->rest.end()));
            } else {
                // The words the job took are lost with it: they may be asked again.
                j.asked = std::unordered_set<std::string>(j.queued.begin(), j.queued.end());
            }
            self->start_judging(name);
            if (!misspelled.empty()) self->misspelled_found.emit(name, misspelled);
        },
        base::Pool::Long);
    watch_judging(name, job);
}

void SpellService::watch_judging(const std::string& name, std::uint64_t job) {
    Judging& j = judging(name);
    j.bound.start(guint(word_bound.count()), [weak = weak_from_this(), name, job] {
        auto self = weak.lock();
        if (!self) return;
        Judging& j = self->judging(name);
        if (j.job != job || !j.running) return;
        const std::size_t at = j.at->load();
        // Building a checker is no word's fault, and an answer on its way
        // is no reason to give up: each gets as long again.
        if (at >= j.in_job.size()) return self->watch_judging(name, job);
        self->give_up_word(name, at);
    });
}

void SpellService::give_up_word(const std::string& name, std::size_t at) {
    Judging& j = judging(name);
    std::vector<std::string> words = std::exchange(j.in_job, {});
    const std::string word = words[at];
    words.erase(words.begin() + std::ptrdiff_t(at));
    // The worker stays with the word until the checker is done with it; its
    // answer is dropped, and the checker it holds serves nobody else.
    ++j.job;
    j.running = false;
    j.checker.reset();
    j.fresh_checker_due = true;
    j.asked.erase(word);
    j.given_up.insert(word);
    const bool first = !j.given_up_told;
    if (first) {
        j.given_up_told = true;
        log().warn(
            "The {} dictionary took longer than {} ms over the word \u201c{}\u201d, which stays unmarked; "
            "words it cannot judge in time are left unmarked from now on",
            name, word_bound.count(), word);
        // The word itself may be long: the status bar names the dictionary.
        give_up_notices_[name] = fmt::format("Spelling: words too slow for {} stay unmarked", name);
    }
    // The words the job had judged before it came back too, ahead of the rest.
    words.insert(words.end(), std::make_move_iterator(j.queued.begin()),
                 std::make_move_iterator(j.queued.end()));
    j.queued = std::move(words);
    start_judging(name);
    if (first) word_given_up.emit(name);
}

std::optional<std::string> SpellService::take_give_up_notice(std::string_view name) {
    auto it = give_up_notices_.find(name);
    if (it == give_up_notices_.end() || it->second.empty()) return std::nullopt;
    // Kept empty, so the dictionary is told of once for the run.
    return std::exchange(it->second, std::string());
}

}  // namespace tessarin::editor
