// The record builder's rule forms, which the tools never run: a city record built from its
// column texts a column at a time with exact copies, nothing read past them, a note record
// from its bytes, and the number slot of a text read by the number rule alone. Independent of
// the block copies of build_city_record_fast() and of the fast line's marks, which tests,
// fuzz targets and benchmarks hold to them byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "load/record_builder.h"
#include "zcf/city.h"

// In the load tool's namespace, beside the forms they are held against.
namespace load {

// What a record's number slot keeps of a column text: the low 16 bits of its value.
uint16_t number_slot(std::string_view text);

// Writes the city record for the column texts at out (kMaxCityRecord bytes at most) and
// returns its size. note_id is zcf::NO_NOTE for a city without a note.
size_t build_city_record(const std::string_view (&columns)[zcf::kValueColumns], uint16_t city_id,
                         int16_t note_id, uint8_t* out);

// Writes the note record (note.size() <= zcf::kMaxNoteBytes) at out and returns its size.
size_t build_note_record(std::string_view note, uint16_t note_id, uint8_t* out);

}  // namespace load
