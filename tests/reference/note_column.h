// The rule form of the dump's note column, which the tool never runs: a byte at a time,
// independent of the block copies of write_note_column_fast(), which the tests and fuzz
// targets hold to it byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dump/csv_writer.h"

// In the dump's namespace, beside the rule forms of the other columns.
namespace dump {

// The quoted note and the line end, a byte at a time: at most 2 * size + 4 bytes at out.
size_t write_note_column_by_rule(const uint8_t* note, size_t size, char* out);

}  // namespace dump
