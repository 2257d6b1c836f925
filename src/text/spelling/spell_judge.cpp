#include "text/spelling/spell_judge.h"

#include <errno.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "base/text.h"

namespace tessarin::text {

namespace {

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(std::size_t(n));
    }
    return true;
}

}  // namespace

bool judgeable_word(std::string_view word) {
    return word.size() <= SPELL_JUDGE_MAX_WORD && word.find_first_of("\r\n") == std::string_view::npos;
}

SpellJudge::SpellJudge(const SpellChecker& checker, Answer answer)
    : checker_(checker), answer_(std::move(answer)) {}

bool SpellJudge::feed(std::string_view bytes) {
    if (broken_) return false;
    lines_.feed(bytes, [&](std::string_view line, bool cut) {
        // A cut line is no word the editor sends: its answer would belong to
        // no word, and every later one to the wrong word.
        if (cut || line.find('\r') != std::string_view::npos) {
            broken_ = true;
            return false;
        }
        // Each answer goes at once: the editor's bound runs from the answer
        // before, and an answer held back would count against the next word.
        answer_(checker_.check(line) ? "+\n" : "-\n");
        return true;
    });
    return !broken_;
}

std::optional<JudgeAnswer> parse_judge_answer(std::string_view line) {
    using Kind = JudgeAnswer::Kind;
    if (line == "+") return JudgeAnswer{Kind::Right, {}};
    if (line == "-") return JudgeAnswer{Kind::Wrong, {}};
    if (line == "ready") return JudgeAnswer{Kind::Ready, {}};
    if (line.starts_with('!') && line.size() <= SPELL_JUDGE_MAX_ANSWER)
        return JudgeAnswer{Kind::Refused, base::make_valid_utf8(line.substr(1))};
    return std::nullopt;
}

int run_spell_judge(const std::filesystem::path& aff_path, const std::filesystem::path& dic_path) {
    // A judge outlives no editor: one killed while its judge is deep in a
    // word would leave the word's work running with no one to end it.
    // (An editor gone before this line closed our input: the judge ends at
    // its first read.)
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    auto loaded = load_dictionary(aff_path, dic_path);
    if (!loaded) {
        // Cut so that even every byte made U+FFFD stays within the bound.
        std::string reason =
            "!" + base::make_valid_utf8(std::string_view(loaded.error().message).substr(0, 150));
        for (char& c : reason)
            if (c == '\n' || c == '\r') c = ' ';
        write_all(STDOUT_FILENO, reason + "\n");
        return 1;
    }
    // The editor's own copy of the texts is not needed here.
    loaded->texts.reset();
    if (!write_all(STDOUT_FILENO, "ready\n")) return 1;
    bool written = true;
    SpellJudge judge(*loaded->checker, [&](std::string_view answer) {
        if (written) written = write_all(STDOUT_FILENO, answer);
    });
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n == 0 ? 0 : 1;
        if (!judge.feed(std::string_view(buffer, std::size_t(n)))) return 2;
        if (!written) return 1;
    }
}

std::filesystem::path spell_judge_program() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && self.is_absolute()) {
        const std::filesystem::path editor = self.parent_path() / "tessarin";
        if (::access(editor.c_str(), X_OK) == 0) return editor;
    }
    return "/proc/self/exe";
}

std::optional<int> run_spell_judge_if_asked(int argc, char** argv) {
    if (argc != 4 || argv[1] != SPELL_JUDGE_ARG) return std::nullopt;
    return run_spell_judge(argv[2], argv[3]);
}

}  // namespace tessarin::text
