#pragma once
// The spelling judge: a child process that holds one dictionary's checker
// and judges words for the editor, one a line on its standard input, one
// answer a line on its standard output. A word the checker would take hours
// over costs the editor nothing once it is given up: the child is killed,
// which a thread inside the editor could not be.
//
// The child's lines: "ready" once the checker is built, then "+" (spelled
// right) or "-" for each word, in order, each written as soon as it is
// judged; "!" and a reason when the dictionary cannot be read, after which
// it exits.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/subprocess.h"
#include "text/spelling/dictionaries.h"

namespace tessarin::text {

// The argument that makes the program a judge: `program --spell-judge AFF DIC`.
inline constexpr std::string_view SPELL_JUDGE_ARG = "--spell-judge";
// The longest word a judge is asked about, in bytes; a longer request line
// is a fault of the asker, and the judge stops.
inline constexpr std::size_t SPELL_JUDGE_MAX_WORD = 1024;
// The longest line a judge answers with (a reason cut to fit).
inline constexpr std::size_t SPELL_JUDGE_MAX_ANSWER = 512;

// Whether `word` may be sent to a judge: no line break, within the bound.
bool judgeable_word(std::string_view word);

// Reads a judge's requests as they come, in pieces of any size, and answers
// each complete line through `answer`.
class SpellJudge {
public:
    using Answer = std::function<void(std::string_view line)>;
    SpellJudge(const SpellChecker& checker, Answer answer);
    // False once a request line broke the bound: nothing more is judged.
    bool feed(std::string_view bytes);

private:
    const SpellChecker& checker_;
    Answer answer_;
    base::LineSplitter lines_{SPELL_JUDGE_MAX_WORD};
    bool broken_ = false;
};

// One line of a judge's answers, as the editor reads it.
struct JudgeAnswer {
    enum class Kind { Ready, Right, Wrong, Refused };
    Kind kind;
    std::string reason;  // for Refused, valid UTF-8
};
// None for a line no judge writes.
std::optional<JudgeAnswer> parse_judge_answer(std::string_view line);

// The program to run as a judge: the editor's own, "tessarin" beside the
// running program, which is that program itself in the editor, and the
// editor built beside them in tests and benchmarks (whose programs take no
// judge's arguments); the running program when there is none.
std::filesystem::path spell_judge_program();

// The judge's own main: loads the pair, then answers standard input on
// standard output until its end. Returns the exit status.
int run_spell_judge(const std::filesystem::path& aff_path, const std::filesystem::path& dic_path);
// The same from a program's arguments when they ask for a judge (the
// program's own name, SPELL_JUDGE_ARG, AFF, DIC); none otherwise.
std::optional<int> run_spell_judge_if_asked(int argc, char** argv);

}  // namespace tessarin::text
