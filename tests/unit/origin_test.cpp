// The origin both transports and access control compare: the caller's Origin header against
// the committed page, and the page against the start page.
#include <gtest/gtest.h>

#include "bridge/access_control.hpp"
#include "url/origin.hpp"

namespace bc {
namespace {

TEST(Origin, IsWrittenTheWayTheEngineWritesIt) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://www.example.com/?app=x#y", "https://www.example.com"},
      {"http://127.0.0.1:8123/page", "http://127.0.0.1:8123"},
      {"https://example.com:443/", "https://example.com"},
      {"http://[::1]:8080/", "http://[::1]:8080"},
      // The host as a browser serialises it.
      {"https://WWW.Example.COM/", "https://www.example.com"},
      {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]"},
      {"http://[::FFFF:127.0.0.1]:81/", "http://[::ffff:7f00:1]:81"},
      {"http://0x7f.1/", "http://127.0.0.1"},
      {"https://b\xc3\xbc"
       "cher.example/",
       "https://xn--bcher-kva.example"},
      {"https://%65xample.com/", "https://example.com"},
      // Every special scheme's default port is left out, not just those of http and https.
      {"wss://example.com:443/", "wss://example.com"},
      {"ws://example.com:80/", "ws://example.com"},
      {"https://example.com:80/", "https://example.com:80"},
      {"shell://localhost/index.html", "shell://localhost"},
      // Nothing to compare: not a URL, or a URL without a host.
      {"", ""},
      {"not a url", ""},
      {"null", ""},
      {"about:blank", ""},
      {"data:text/html,hi", ""},
      {"https://exa mple.com/", ""},
  };
  // Answers are kept between calls: asked again, in another order and past the number kept,
  // every URL still gets its own origin.
  for (int round = 0; round < 2; ++round) {
    for (const auto& [url, origin] : cases) EXPECT_EQ(origin_of(url), origin) << url;
  }
}

TEST(Origin, DecidesWhichPagesAreTheStartPage) {
  struct Case {
    const char* start;
    const char* url;
    bool local;
  } cases[] = {
      {"https://www.example.com/?app=x", "https://WWW.EXAMPLE.com:443/other", true},
      {"https://www.example.com/?app=x", "https://www.example.com./", false},
      {"https://b\xc3\xbc"
       "cher.example/",
       "https://xn--bcher-kva.example/page", true},
      {"http://[::1]:8123/", "http://[0::1]:8123/page", true},
      {"http://[::1]:8123/", "http://[::2]:8123/page", false},
      {"wss://example.com/", "wss://example.com:443/", true},
      {"shell://localhost/", "shell://localhost:1/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify_origin(c.url, OriginRules{c.start, {}}).local, c.local)
        << c.start << " " << c.url;
  }
}

}  // namespace
}  // namespace bc
