// The state file's JSON form: a strict reader and the fixed written layout. No I/O here.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "window_state/window_record.hpp"

namespace bc {

// Reads a whole state file text. Every record needs all ten keys exactly once (or the ten values
// as an array in record order); unknown keys are skipped; a repeated label keeps the later
// record. Any fault rejects the whole text.
Result<StateTable> parse_state_table(std::string_view text);
// The same, reading from an open stream (the caller owns and closes it).
Result<StateTable> parse_state_table(std::FILE* stream);

// The written form: one label per block, the ten keys in record order, two-space indents,
// no line break after the closing brace; an empty table is "{}".
std::string serialize_state_table(const StateTable& table);

}  // namespace bc
