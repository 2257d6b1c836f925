/*
 * Runs chains of text steps by looking each id up in one fixed table that pairs an id and label
 * with the function to call. Listing, labelling and running all draw on that table, so its order
 * is also the order of the public list. A chain feeds each step's result to the next, and an id
 * that isn't found passes its text on as a plain copy.
 */
#include "editor/editing/text_factory.h"

#include <array>

#include "editor/editing/transforms.h"

namespace tessarin::editor {

namespace {

constexpr uint32_t FACTORY_TAB_WIDTH = 4;
constexpr uint32_t FACTORY_WRAP_WIDTH = 80;

using StepFunction = std::string (*)(std::string_view);

struct StepEntry {
    FactoryStep step;
    StepFunction run;
};

// The lambdas capture nothing, which lets them convert to `StepFunction`. A new row needs the size
// changed here and in both places of `STEP_LIST`.
const std::array<StepEntry, 16> STEPS = {{
    {{"uppercase", "UPPERCASE"}, upper_case},
    {{"lowercase", "lowercase"}, lower_case},
    {{"title-case", "Title Case"}, title_case},
    {{"toggle-case", "Toggle Case"}, toggle_case},
    {{"sort", "Sort Lines"}, [](std::string_view t) { return sort_lines(t, false, false, false); }},
    {{"sort-desc", "Sort Lines (Descending)"},
     [](std::string_view t) { return sort_lines(t, true, false, false); }},
    {{"dedup", "Remove Duplicate Lines"}, dedup_lines},
    {{"reverse", "Reverse Lines"}, reverse_lines},
    {{"trim-trailing", "Trim Trailing Whitespace"}, trim_trailing},
    {{"entab", "Entab"}, [](std::string_view t) { return entab(t, FACTORY_TAB_WIDTH); }},
    {{"detab", "Detab"}, [](std::string_view t) { return detab(t, FACTORY_TAB_WIDTH); }},
    {{"zap-gremlins", "Zap Gremlins"}, zap_gremlins},
    {{"straighten-quotes", "Straighten Quotes"}, straighten_quotes},
    {{"educate-quotes", "Educate Quotes"}, educate_quotes},
    {{"remove-line-breaks", "Remove Line Breaks"}, remove_line_breaks},
    {{"hard-wrap-80", "Hard Wrap at 80"},
     [](std::string_view t) { return hard_wrap(t, FACTORY_WRAP_WIDTH); }},
}};

// Built from `STEPS`, which is defined above it and so is initialised first. It has static
// storage, so the span handed out stays valid.
const std::array<FactoryStep, 16> STEP_LIST = [] {
    std::array<FactoryStep, 16> out{};
    for (size_t i = 0; i < STEPS.size(); ++i) out[i] = STEPS[i].step;
    return out;
}();

const StepEntry* find_step(std::string_view id) {
    for (const StepEntry& entry : STEPS)
        if (entry.step.id == id) return &entry;
    return nullptr;
}

}  // namespace

std::span<const FactoryStep> text_factory_steps() {
    return STEP_LIST;
}

std::string_view factory_step_label(std::string_view id) {
    const StepEntry* entry = find_step(id);
    // For an unknown id the result is the caller's own view, and lives only as long as the
    // characters behind it.
    return entry ? entry->step.label : id;
}

std::string run_factory_step(std::string_view id, std::string_view text) {
    const StepEntry* entry = find_step(id);
    return entry ? entry->run(text) : std::string(text);
}

std::string run_factory_chain(std::span<const std::string> chain, std::string_view text) {
    std::string current(text);
    for (const std::string& id : chain) current = run_factory_step(id, current);
    return current;
}

}  // namespace tessarin::editor
