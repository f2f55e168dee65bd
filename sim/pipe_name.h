#pragma once

#include <string>

namespace lumetra::sim {

// Whether a host's port list shows the pipe `name`: "QZ" in either case, then characters 3 and
// 4 (3 alone in a name of three) that read as a whole number: a digit or two, a blank or a sign
// and a digit, or "$", "x" or "X" and a hex digit. What follows them is free. A pipe the list
// does not show is one that no host would offer, nor `watch` see.
bool listed_pipe_name(const std::string& name);

// The rule, said to whoever named another.
inline constexpr const char* kPipeNameRule =
    "a host lists a pipe only when its name is QZ and then a number of one or two characters "
    "(QZ7, QZ01, QZ-1, QZ$F), anything after them";

}  // namespace lumetra::sim
