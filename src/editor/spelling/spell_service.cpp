#include "editor/spelling/spell_service.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <chrono>
#include <iterator>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/file_io.h"
#include "base/log.h"
#include "base/main_loop.h"
#include "base/process.h"
#include "base/subprocess.h"
#include "base/text.h"
#include "text/spelling/spell_judge.h"
#include "text/spelling/spell_words.h"
#include "text/paths.h"

namespace tessarin::editor {

namespace fs = std::filesystem;

namespace {

TESSARIN_LOGGER(log, "tessarin::editor::spell_view");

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

// How many verdicts a dictionary keeps before it forgets them all and
// starts again.
constexpr std::size_t MAX_VERDICTS = 100000;
// Words sent to a judge ahead of their answers, at most: enough that the
// judge never waits for the editor, few enough that words asked for later
// (on screen now) soon go before the rest.
constexpr std::size_t JUDGE_WINDOW = 64;

// How a judge ended, and the start of what it said on standard error.
std::string describe_end(const base::SubprocessExit& exit) {
    std::string how = "an unknown end";
    if (exit.code()) {
        how = fmt::format("exit status {}", *exit.code());
    } else if (exit.wait_status >= 0 && WIFSIGNALED(exit.wait_status)) {
        how = fmt::format("signal {}", WTERMSIG(exit.wait_status));
    }
    const std::string_view said = base::trim_space(exit.errors_tail);
    if (said.empty()) return how;
    return fmt::format("{}, saying \u201c{}\u201d", how, base::make_valid_utf8(said.substr(0, 200)));
}

struct SpellService::Judging {
    std::unordered_map<std::string, bool> verdicts;
    // Queued or being judged: asked for once only.
    std::unordered_set<std::string> asked;
    // Next first.
    std::deque<std::string> queued;
    // Words given up: never asked again, even once the verdicts are
    // forgotten, each would cost a judge again.
    std::unordered_set<std::string> given_up;
    bool given_up_told = false;
    // Words a judge was on when it ended by itself: a second judge ending
    // on one gives it up.
    std::unordered_set<std::string> ended_on;
    // Words a judge went past the bound on: a judge can stall for reasons of
    // its own (a loaded machine, a stopped process), so the word is given up
    // only when a fresh judge goes past the bound on it too.
    std::unordered_set<std::string> slow_on;
    // The judge: its number (what an older one says is dropped), whether
    // its checker is built, the words sent to it and not yet answered
    // (oldest first), since when the oldest has been its to judge, and the
    // bound on that.
    std::unique_ptr<base::Subprocess> judge;
    std::uint64_t judge_number = 0;
    bool ready = false;
    std::deque<std::string> sent;
    std::chrono::steady_clock::time_point front_since;
    base::Timeout bound;
    // Misspelled words judged this turn of the loop, told together.
    std::vector<std::string> misspelled;
    bool telling = false;
    // The last judge ended before its checker was built: a second such end
    // stops spelling in the dictionary rather than start judges for ever.
    bool ended_unready = false;
    // The dictionary could not be read by a judge: spelling in it stops
    // until its files change, and `stopped_files` is what they were then.
    bool stopped = false;
    std::string stopped_files;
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
    // A misspelled word is pending until its views were told of it.
    for (const auto& [name, j] : judging_) pending += j->asked.size() + j->misspelled.size();
    return pending;
}

std::optional<pid_t> SpellService::judge_pid(std::string_view name) const {
    auto it = judging_.find(name);
    if (it == judging_.end() || !it->second->judge || !it->second->ready) return std::nullopt;
    return it->second->judge->pid();
}

void SpellService::request_verdicts(const std::string& name, std::vector<std::string> words) {
    if (words.empty()) return;
    if (auto it = judging_.find(name); it != judging_.end() && it->second->stopped)
        return reload_if_changed(name);
    if (!cached(name)) return;
    Judging& j = judging(name);
    std::vector<std::string> fresh;
    for (std::string& word : words) {
        if (j.verdicts.contains(word) || j.given_up.contains(word) || j.asked.contains(word)) continue;
        // No word of a text is one, but a judge takes a line a word.
        if (!text::judgeable_word(word)) {
            j.verdicts.insert_or_assign(std::move(word), true);
            continue;
        }
        j.asked.insert(word);
        fresh.push_back(std::move(word));
    }
    if (fresh.empty()) return;
    // The words asked for now are on screen now: they go before older ones.
    j.queued.insert(j.queued.begin(), std::make_move_iterator(fresh.begin()),
                    std::make_move_iterator(fresh.end()));
    feed_judge(name);
}

void SpellService::reload_if_changed(const std::string& name) {
    Judging& j = judging(name);
    const std::string stamp = files_stamp(name);
    if (waiters_.contains(name) || stamp == j.stopped_files) return;
    // Changed on disk: read afresh, and judged afresh by what it says now. A
    // load that fails is logged, and the files must change again first.
    log().info("The {} dictionary changed on disk; it is read again", name);
    j.stopped_files = stamp;
    cache_.erase(name);
    request(name, [weak = weak_from_this(), name](Loaded) {
        auto self = weak.lock();
        if (!self) return;
        auto fresh = std::make_unique<Judging>();
        fresh->judge_number = self->judging(name).judge_number + 1;
        self->judging_[name] = std::move(fresh);
        self->dictionary_reloaded.emit(name);
    });
}

void SpellService::feed_judge(const std::string& name) {
    Judging& j = judging(name);
    if (j.queued.empty()) return;
    if (!j.judge && !start_judge(name)) return;
    if (!j.ready) return;
    std::string lines;
    while (j.sent.size() < JUDGE_WINDOW && !j.queued.empty()) {
        if (j.sent.empty()) j.front_since = std::chrono::steady_clock::now();
        lines += j.queued.front();
        lines += '\n';
        j.sent.push_back(std::move(j.queued.front()));
        j.queued.pop_front();
    }
    if (lines.empty()) return;
    base::set_child_resting(j.judge->pid(), false);
    j.judge->write(std::move(lines));
    if (!j.bound.active()) watch_judge(name, word_bound);
}

bool SpellService::start_judge(const std::string& name) {
    Judging& j = judging(name);
    const text::InstalledDictionary* dictionary = nullptr;
    for (const text::InstalledDictionary& d : installed())
        if (d.name == name) dictionary = &d;
    if (!dictionary) {
        stop_judging(name, "it is no longer listed");
        return false;
    }
    const std::uint64_t number = ++j.judge_number;
    base::ProcessCommand command;
    command.program = judge_program.string();
    command.args = {std::string(text::SPELL_JUDGE_ARG), dictionary->aff_path.string(),
                    dictionary->dic_path.string()};
    base::SubprocessHooks hooks;
    hooks.on_output = [weak = weak_from_this(), name, number](std::string_view line, bool cut) {
        if (auto self = weak.lock()) self->on_judge_line(name, number, line, cut);
    };
    hooks.on_exit = [weak = weak_from_this(), name, number](const base::SubprocessExit& exit) {
        if (auto self = weak.lock()) self->on_judge_end(name, number, exit);
    };
    base::SubprocessOptions options;
    options.lines = true;
    options.line_cap = text::SPELL_JUDGE_MAX_ANSWER;
    options.errors_tail = 4096;
    options.large_pipes = false;
    auto started = base::Subprocess::start(std::move(command), std::move(hooks), options);
    if (!started) {
        stop_judging(name, "its judge could not be started: " + started.error().message);
        return false;
    }
    j.judge = std::move(*started);
    j.ready = false;
    ++judges_started_;
    return true;
}

std::string SpellService::files_stamp(const std::string& name) {
    std::string stamp;
    for (const text::InstalledDictionary& d : installed()) {
        if (d.name != name) continue;
        for (const fs::path& path : {d.aff_path, d.dic_path}) {
            struct stat st {};
            if (::stat(path.c_str(), &st) != 0) {
                stamp += "-;";
                continue;
            }
            stamp +=
                fmt::format("{}:{}:{}.{};", st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
        }
    }
    return stamp;
}

void SpellService::stop_judging(const std::string& name, const std::string& why) {
    Judging& j = judging(name);
    log().warn("The {} dictionary could not be read again; spelling in it stops: {}", name, why);
    const bool first = !j.stopped;
    j.stopped = true;
    j.stopped_files = files_stamp(name);
    j.bound.stop();
    j.judge.reset();
    ++j.judge_number;
    j.queued.clear();
    j.sent.clear();
    j.asked.clear();
    if (!first) return;
    give_up_notices_[name] =
        fmt::format("Spelling in {} stopped: its dictionary could not be read again ({})", name, why);
    judging_stopped.emit(name);
}

void SpellService::replace_judge(const std::string& name) {
    Judging& j = judging(name);
    // Its end is ours: what it says on the way out is not heard.
    ++j.judge_number;
    j.judge.reset();
    j.ready = false;
    j.bound.stop();
    // The words it had not answered go first again, in their order.
    j.queued.insert(j.queued.begin(), std::make_move_iterator(j.sent.begin()),
                    std::make_move_iterator(j.sent.end()));
    j.sent.clear();
    feed_judge(name);
}

void SpellService::on_judge_line(const std::string& name, std::uint64_t number, std::string_view line,
                                 bool cut) {
    Judging& j = judging(name);
    if (j.judge_number != number || !j.judge) return;
    using Kind = text::JudgeAnswer::Kind;
    const auto answer = cut ? std::nullopt : text::parse_judge_answer(line);
    const bool verdict = answer && (answer->kind == Kind::Right || answer->kind == Kind::Wrong);
    if (!answer || (answer->kind == Kind::Ready && j.ready) || (verdict && (!j.ready || j.sent.empty()))) {
        log().warn("The spelling judge of {} said what no judge says ({} bytes); a fresh one takes over",
                   name, line.size());
        return replace_judge(name);
    }
    if (answer->kind == Kind::Refused) return stop_judging(name, answer->reason);
    if (answer->kind == Kind::Ready) {
        j.ready = true;
        j.ended_unready = false;
        feed_judge(name);
        if (j.sent.empty()) base::set_child_resting(j.judge->pid(), true);
        return;
    }
    std::string word = std::move(j.sent.front());
    j.sent.pop_front();
    j.front_since = std::chrono::steady_clock::now();
    j.asked.erase(word);
    j.ended_on.erase(word);
    j.slow_on.erase(word);
    if (j.verdicts.size() >= MAX_VERDICTS) j.verdicts.clear();
    const bool right = answer->kind == Kind::Right;
    if (!right) j.misspelled.push_back(word);
    j.verdicts.insert_or_assign(std::move(word), right);
    if (j.sent.empty()) j.bound.stop();
    feed_judge(name);
    // A judge with nothing to answer keeps nobody waiting for it.
    if (j.sent.empty()) base::set_child_resting(j.judge->pid(), true);
    if (!j.misspelled.empty() && !j.telling) {
        // Told once a turn of the loop, not once a word: each telling makes
        // the views look at their screens again.
        j.telling = true;
        base::queue_on_main([weak = weak_from_this(), name] {
            auto self = weak.lock();
            if (!self) return;
            Judging& j = self->judging(name);
            j.telling = false;
            std::vector<std::string> misspelled = std::exchange(j.misspelled, {});
            if (!misspelled.empty()) self->misspelled_found.emit(name, misspelled);
        });
    }
}

void SpellService::on_judge_end(const std::string& name, std::uint64_t number,
                                const base::SubprocessExit& exit) {
    Judging& j = judging(name);
    if (j.judge_number != number || !j.judge) return;
    if (!j.ready) {
        if (j.ended_unready)
            return stop_judging(name, fmt::format("its judge ended ({})", describe_end(exit)));
        j.ended_unready = true;
        log().warn("The spelling judge of {} ended ({}) before it was ready; a fresh one is started", name,
                   describe_end(exit));
        return replace_judge(name);
    }
    if (j.sent.empty()) {
        log().warn("The spelling judge of {} ended ({}); a fresh one takes the next words", name,
                   describe_end(exit));
        ++j.judge_number;
        j.judge.reset();
        j.ready = false;
        j.bound.stop();
        return feed_judge(name);
    }
    const std::string word = j.sent.front();
    log().warn("The spelling judge of {} ended ({}) over the word \u201c{}\u201d; a fresh one takes over",
               name, describe_end(exit), word);
    // A word that ends two judges would end every one after them.
    if (!j.ended_on.insert(word).second) {
        j.ended_on.erase(word);
        return give_up_word(name, false);
    }
    replace_judge(name);
}

void SpellService::watch_judge(const std::string& name, std::chrono::milliseconds wait) {
    Judging& j = judging(name);
    j.bound.start(guint(std::max<std::int64_t>(1, wait.count())),
                  [weak = weak_from_this(), name, number = j.judge_number] {
                      auto self = weak.lock();
                      if (!self) return;
                      Judging& j = self->judging(name);
                      if (j.judge_number != number || !j.ready || j.sent.empty()) return;
                      // The bound runs from the last answer: one timer for the words in
                      // turn, not one started again for every word.
                      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - j.front_since);
                      if (spent < self->word_bound) return self->watch_judge(name, self->word_bound - spent);
                      self->slow_word(name);
                  });
}

void SpellService::slow_word(const std::string& name) {
    Judging& j = judging(name);
    const std::string& word = j.sent.front();
    if (!j.slow_on.insert(word).second) {
        j.slow_on.erase(word);
        return give_up_word(name, true);
    }
    log().info(
        "The spelling judge of {} took longer than {} ms over the word \u201c{}\u201d; a fresh one tries it",
        name, word_bound.count(), word);
    // Killed with the word (it could not be stopped otherwise): the fresh
    // one takes the word first.
    replace_judge(name);
}

void SpellService::give_up_word(const std::string& name, bool slow) {
    Judging& j = judging(name);
    const std::string word = std::move(j.sent.front());
    j.sent.pop_front();
    j.asked.erase(word);
    j.given_up.insert(word);
    if (!slow) {
        log().warn("The spelling judge of {} ended twice over the word \u201c{}\u201d, which stays unmarked",
                   name, word);
        return replace_judge(name);
    }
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
    // The judge is killed with the word (it could not be stopped otherwise),
    // and a fresh one takes the words after it.
    replace_judge(name);
    if (first) word_given_up.emit(name);
}

void SpellService::end_judge(Judging& j) {
    // What an ended judge says on its way out is not heard.
    ++j.judge_number;
    j.judge.reset();
    j.ready = false;
    j.bound.stop();
    j.queued.clear();
    j.sent.clear();
    j.asked.clear();
}

void SpellService::end_judges() {
    for (auto& [name, j] : judging_) end_judge(*j);
}

SpellService::Use SpellService::use(const std::string& name) {
    ++users_[name];
    struct Held {
        std::weak_ptr<SpellService> service;
        std::string name;
        ~Held() {
            auto self = service.lock();
            if (!self) return;
            auto it = self->users_.find(name);
            if (it == self->users_.end() || --it->second > 0) return;
            self->users_.erase(it);
            if (auto j = self->judging_.find(name); j != self->judging_.end()) self->end_judge(*j->second);
        }
    };
    return std::shared_ptr<const Held>(new Held{weak_from_this(), name});
}

std::optional<std::string> SpellService::take_give_up_notice(std::string_view name) {
    auto it = give_up_notices_.find(name);
    if (it == give_up_notices_.end() || it->second.empty()) return std::nullopt;
    // Kept empty, so the dictionary is told of once for the run.
    return std::exchange(it->second, std::string());
}

}  // namespace tessarin::editor
