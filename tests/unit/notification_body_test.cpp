// A page's notification body as the desktop's notification service gets it.
#include <gtest/gtest.h>

#include "webview/page/logic/notification_body.hpp"

namespace bc {
namespace {

TEST(NotificationBody, EscapedOnlyForAServiceThatReadsMarkup) {
  const std::string text = "<b>5 & 6</b> <a href=\"x\">'a'</a> <img src=x>";
  EXPECT_EQ(notification_body(text, false), text);
  EXPECT_EQ(notification_body(text, true),
            "&lt;b&gt;5 &amp; 6&lt;/b&gt; &lt;a href=\"x\"&gt;'a'&lt;/a&gt; &lt;img src=x&gt;");
  // Text that was already escaped shows as written, entities and all.
  EXPECT_EQ(notification_body("&amp; caf\u00e9", true), "&amp;amp; caf\u00e9");
  EXPECT_EQ(notification_body("", true), "");
}

}  // namespace
}  // namespace bc
