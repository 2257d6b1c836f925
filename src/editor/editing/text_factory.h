#pragma once
// The steps a Text Factory chain is made of, and running a chain. A chain
// names its steps by id; an id outside the table (a hand-edited file, a step
// of a later version) is kept and shown, and leaves the text unchanged.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tessarin::editor {

struct FactoryStep {
    std::string_view id;
    std::string_view label;
};

// The sixteen steps in the order the factory offers them.
std::span<const FactoryStep> text_factory_steps();

// What a chain's row shows for an id: its label, or the id itself.
std::string_view factory_step_label(std::string_view id);

// One step on a text. Tab width and wrap width are fixed (4 and 80): a
// saved chain gives the same result in every document.
std::string run_factory_step(std::string_view id, std::string_view text);

// The steps in order, each on what the one before gave.
std::string run_factory_chain(std::span<const std::string> chain, std::string_view text);

}  // namespace tessarin::editor
