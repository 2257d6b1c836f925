// The numbers of lines the unified diff deletes and inserts, for
// bench/line_diff_check.sh: reads pairs of file names, one pair a line
// separated by a tab, from standard input, and prints for each pair the
// deleted and the inserted lines, separated by a tab. A missing file reads
// as empty.
//
//   tessarin_line_diff_counts < pairs

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "text/git/line_diff.h"

using namespace tessarin;

namespace {

std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main() {
    std::string pair;
    while (std::getline(std::cin, pair)) {
        const std::size_t tab = pair.find('\t');
        if (tab == std::string::npos) return 2;
        const std::string diff =
            text::line_diff(read_whole(pair.substr(0, tab)), read_whole(pair.substr(tab + 1)), "old", "new");
        std::size_t deleted = 0;
        std::size_t inserted = 0;
        const auto lines = text::split_lines(diff);
        for (std::size_t i = 2; i < lines.size(); ++i) {
            if (lines[i].starts_with('-')) ++deleted;
            if (lines[i].starts_with('+')) ++inserted;
        }
        std::printf("%zu\t%zu\n", deleted, inserted);
        std::fflush(stdout);
    }
    return 0;
}
