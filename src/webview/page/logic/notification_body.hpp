// A page's notification text as the desktop's notification service is to get it. Free of GTK.
#pragma once
#include <string>
#include <string_view>

namespace bc {

// The body as given, or, for a service that reads markup in bodies (its "body-markup"
// capability), with "&", "<" and ">" escaped, so the page's text shows as it was written and
// cannot add markup (links, images) of its own.
std::string notification_body(std::string_view text, bool service_reads_markup);

}  // namespace bc
