// Who may speak for a web view: the document the engine has committed in it, known by its
// origin. No GTK here.
#pragma once
#include <string_view>

namespace bc {

// The shell's own origin, where its own page lives.
inline constexpr std::string_view kShellOrigin = "shell://localhost";

// Whether a call that names `claimed_origin` (a scheme request's Origin, reduced to its origin,
// or the stamp the bridge's world puts on a message) comes from the page committed in its web
// view, whose origin the shell recorded as `committed_origin` (empty while none has
// committed). Documents of one origin count as one caller; an opaque origin ("null") speaks for
// nobody.
bool speaks_for_committed_page(std::string_view claimed_origin, std::string_view committed_origin);

}  // namespace bc
