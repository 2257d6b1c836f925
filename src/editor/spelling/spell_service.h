#pragma once
// The spelling service every window shares: the installed dictionaries,
// listed once; each dictionary loaded once on a worker and kept, with the
// views waiting for it served in the order they asked; the personal word
// list (dictionary.txt) and the words ignored for this run; the checker's
// verdicts on words, judged by a child process per dictionary (a judge, see
// text/spelling/spell_judge.h), and suggestions, made on a worker: the main
// loop never waits on the checker, and one word of a crafted dictionary can
// keep it busy for hours.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sys/types.h>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/signal.h"
#include "base/subprocess.h"
#include "text/spelling/dictionaries.h"
#include "text/spelling/spell_judge.h"

namespace tessarin::editor {

// How long the checker may spend on one word before the word is given up:
// a crafted dictionary can make one word cost the checker hours.
inline constexpr std::chrono::milliseconds SPELL_WORD_BOUND{5000};

using WordSet = std::set<std::string, std::less<>>;

class SpellService : public std::enable_shared_from_this<SpellService> {
public:
    using Loaded = std::shared_ptr<const text::LoadedDictionary>;

    // `folders` to search for dictionaries; `word_file` the personal word
    // list (none: words are kept for this run only).
    SpellService(std::vector<std::filesystem::path> folders, std::optional<std::filesystem::path> word_file);
    ~SpellService();
    // The folders of the environment and dictionary.txt in config_dir.
    static std::shared_ptr<SpellService> from_environment();

    // The installed dictionaries, listed on the first call and kept.
    const std::vector<text::InstalledDictionary>& installed();

    // The dictionary `name` when it is loaded; null otherwise.
    Loaded cached(std::string_view name) const;
    // Calls `on_loaded` on the main loop once `name` is loaded (at once when
    // it is cached), starting the load unless one runs. A failed load is
    // logged, its waiters hear nothing and the next request loads again.
    void request(const std::string& name, std::function<void(Loaded)> on_loaded);
    // Loads started so far.
    int loads_started() const { return loads_started_; }

    // The personal and ignored words. dictionary.txt is read on a worker
    // with the first dictionary load; until then only this run's words.
    std::shared_ptr<const WordSet> words() const { return words_; }
    // Adds a word (’ stored as ', the form looked up) for this run and, when
    // `persist`, appends it to dictionary.txt. A word with a line break or
    // other control character is refused. Heard through words_changed even
    // when only the file could not be written.
    base::Status add_word(std::string_view word, bool persist);
    base::Signal<> words_changed;
    // What went wrong reading dictionary.txt (lines left out, or the file
    // unreadable), given to the first caller after words_changed only: the
    // user is told once, not in every view.
    std::optional<std::string> take_word_file_problem();

    // Suggestions for `word` from dictionary `name`, computed on a worker;
    // `done` runs on the main loop. One request runs at a time: a newer one
    // waiting replaces an older one, which is never answered.
    void request_suggestions(const std::string& name, std::string word,
                             std::function<void(std::vector<std::string>)> done);

    // The verdict of dictionary `name` on `word` (as looked up: ’ as '):
    // true when it is spelled right; none until a worker has judged it.
    std::optional<bool> verdict(std::string_view name, const std::string& word) const;
    // Queues for judging those of `words` that have no verdict and are not
    // queued yet; words asked for last are judged first. One judge per
    // dictionary, started with the first words, takes them in turn. A
    // dictionary that is not loaded is not asked. A judge that ends
    // unasked is logged and a fresh one takes its words over; a word that
    // ends two judges is given up.
    void request_verdicts(const std::string& name, std::vector<std::string> words);
    // Heard when words of dictionary `name` were judged misspelled.
    base::Signal<const std::string&, const std::vector<std::string>&> misspelled_found;
    // Words queued, being judged, or judged misspelled and not yet told of
    // through misspelled_found, in every dictionary.
    std::size_t verdicts_pending() const;
    // The judge of dictionary `name` once its checker is built, if any; and
    // the judges started.
    std::optional<pid_t> judge_pid(std::string_view name) const;
    int judges_started() const { return judges_started_; }
    // The program run as a judge (with text::SPELL_JUDGE_ARG).
    std::filesystem::path judge_program = text::spell_judge_program();

    // A word the judge has not answered within this bound is taken from it:
    // the judge is killed and a fresh one tries the word first. A word that
    // goes past the bound with that judge too is given up: it counts as
    // spelled right for the rest of the run, a warning says so once per
    // dictionary, and a fresh judge takes the words after it.
    std::chrono::milliseconds word_bound = SPELL_WORD_BOUND;
    // Heard with the dictionary's name when its first word is given up; what
    // to tell the user about it, once, goes to the first view of that
    // dictionary that takes it (take_give_up_notice).
    base::Signal<const std::string&> word_given_up;
    std::optional<std::string> take_give_up_notice(std::string_view name);
    // Heard with the dictionary's name when a judge could not read it (it
    // changed on disk, say) and spelling in it stopped; the notice for the
    // status bar is taken as a give-up's is. The next words asked of it
    // read it again once its files change, and dictionary_reloaded is heard
    // when it is in: views take the new one and check again.
    base::Signal<const std::string&> judging_stopped;
    base::Signal<const std::string&> dictionary_reloaded;

    // Held by each view that spells with dictionary `name`, for as long as
    // it does: once the last is let go, the dictionary's judge is ended (a
    // judge holds a whole dictionary, tens of megabytes) and a view that
    // chooses it again starts a fresh one.
    using Use = std::shared_ptr<const void>;
    Use use(const std::string& name);

    // Ends every judge, unheard, as the editor shuts down: ended so, a judge
    // is no fault to log, and its words are not judged again.
    void end_judges();

private:
    struct Waiting {
        std::vector<std::function<void(Loaded)>> callbacks;
    };
    struct SuggestionRequest {
        std::string name;
        std::string word;
        std::function<void(std::vector<std::string>)> done;
    };
    struct WorkerCheckers;
    struct Judging;

    void start_load(const text::InstalledDictionary& dictionary);
    void merge_file_words(WordSet file_words);
    void start_suggestions();
    Judging& judging(std::string_view name);
    // Sends the judge (started when none runs) the next words, up to a
    // window ahead of its answers.
    void feed_judge(const std::string& name);
    bool start_judge(const std::string& name);
    // Kills the judge, if any; its unanswered words go first to a fresh one.
    void replace_judge(const std::string& name);
    void stop_judging(const std::string& name, const std::string& why);
    void on_judge_line(const std::string& name, std::uint64_t number, std::string_view line, bool cut);
    void on_judge_end(const std::string& name, std::uint64_t number, const base::SubprocessExit& exit);
    // Gives up the judge's oldest unanswered word once it has had word_bound.
    void watch_judge(const std::string& name, std::chrono::milliseconds wait);
    // The judge's oldest unanswered word went past the bound: a fresh judge
    // tries it, and it is given up when that one goes past the bound too.
    void slow_word(const std::string& name);
    // Gives up the judge's oldest unanswered word: `slow`, past the bound
    // with two judges; otherwise it ended judges.
    void give_up_word(const std::string& name, bool slow);
    // Ends the judge unheard; its words wait for the next ask.
    void end_judge(Judging& j);
    // What the dictionary's files are now (inode, size, time), to see them change.
    std::string files_stamp(const std::string& name);
    // Reads a stopped dictionary again once its files changed.
    void reload_if_changed(const std::string& name);

    std::vector<std::filesystem::path> folders_;
    std::optional<std::filesystem::path> word_file_;
    std::optional<std::vector<text::InstalledDictionary>> installed_;
    std::map<std::string, Loaded, std::less<>> cache_;
    std::map<std::string, Waiting, std::less<>> waiters_;
    int loads_started_ = 0;
    int judges_started_ = 0;
    std::shared_ptr<const WordSet> words_ = std::make_shared<WordSet>();
    bool file_words_asked_ = false;
    std::optional<std::string> word_file_problem_;
    std::optional<SuggestionRequest> pending_;
    bool suggesting_ = false;
    std::shared_ptr<WorkerCheckers> worker_checkers_;
    std::map<std::string, std::unique_ptr<Judging>, std::less<>> judging_;
    std::map<std::string, std::string, std::less<>> give_up_notices_;
    std::map<std::string, int, std::less<>> users_;
};

// The words of a personal word list: one a line, trimmed of white space,
// empty lines left out; a line that is not UTF-8 is left out and counted.
struct WordList {
    WordSet words;
    std::size_t lines_skipped = 0;
    // Why the file could not be read at all; empty when it could.
    std::string failure;
};
WordList parse_word_list(std::string_view text);

}  // namespace tessarin::editor
