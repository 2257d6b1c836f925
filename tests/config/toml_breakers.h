#pragma once
// Texts that once aborted toml++'s parser on an internal assertion or led it
// to undefined behaviour; every reader of TOML must refuse them as invalid.

#include <string>
#include <vector>

namespace tessarin::test {

inline const std::vector<std::string> TOML_BREAKERS = {
    "[=",        "[[[", "[{", "[[{", std::string("[{]\x03", 4), std::string("d=1979-05-27T\x01") + "7:32",
    "a\xc2\xab",  // U+00AB after a key: its white-space test reached an unreachable point
};

}  // namespace tessarin::test
