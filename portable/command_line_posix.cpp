/*
 * Copies argv's first argc strings, bytes unchanged, into a vector.
 */
#include "portable/command_line.h"

namespace portable {

std::vector<std::string> arguments(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace portable
