// What the find bar says about a search. Free of GTK.
#pragma once
#include <string>

namespace bc {

// The engine's count of matches: "No matches", "1 match", "12 matches"; `more` when the count
// stopped at the most the bar asks for, e.g. "1000+ matches". Empty for no search at all.
std::string match_count_text(bool searched, unsigned count, bool more);

}  // namespace bc
