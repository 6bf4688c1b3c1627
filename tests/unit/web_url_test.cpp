// The browser-rules URL parser behind origin checks and URL patterns: the points where it must
// differ from a plain RFC 3986 reading.
#include <gtest/gtest.h>

#include "url/web_url.hpp"

namespace bc::weburl {
namespace {

// Default ports vanish (443 for https, 80 for http) while 8443 stays. Dot segments are resolved
// even when percent-encoded: "%2e%2E" counts as "..". In "0x7f.1" the last number fills the
// remaining three bytes, giving 127.0.0.1. Only the longest run of zeros in an IPv6 address is
// shortened, so of runs of two and three the second becomes "::".
TEST(WebUrl, CanonicalisesLikeABrowser) {
  struct Case {
    const char* input;
    const char* host;
    const char* port;
    const char* path;
  } cases[] = {
      {"HTTPS://WWW.Plovex.AI:443/a/./b/../c", "www.plovex.ai", "", "/a/c"},
      {"https://plovex.ai:8443", "plovex.ai", "8443", "/"},
      {"http://example.com/%2e%2E/x/..", "example.com", "", "/"},
      {"https:\\\\example.com\\a\\b", "example.com", "", "/a/b"},
      {"  https://example.com/a b\t\n", "example.com", "", "/a%20b"},
      {"http://0x7f.1/", "127.0.0.1", "", "/"},
      {"http://[0:0:0:0:0:0:0:1]:80/", "[::1]", "", "/"},
      {"http://[1:0:0:2:0:0:0:3]/", "[1:0:0:2::3]", "", "/"},
      {"https://caf\xc3\xa9.com/", "xn--caf-dma.com", "", "/"},
      {"shell://localhost/index.html", "localhost", "", "/index.html"},
  };
  for (const auto& c : cases) {
    auto url = parse(c.input);
    ASSERT_TRUE(url.has_value()) << c.input;
    EXPECT_EQ(url->host.value_or("(none)"), c.host) << c.input;
    EXPECT_EQ(url->port_text(), c.port) << c.input;
    EXPECT_EQ(url->path_text(), c.path) << c.input;
  }
}

// Everything before the "@" is userinfo, so a familiar name there does not make it the host.
TEST(WebUrl, SplitsUserinfoAndRejectsBrokenHosts) {
  auto url = parse("https://plovex.ai@evil.example/");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->username, "plovex.ai");
  EXPECT_EQ(url->host, "evil.example");
  // Among these, 256 does not fit the last byte of an IPv4 address, and 65536 is one more than the
  // highest port.
  for (const char* bad : {"https://", "https://exa mple.com/", "http://1.2.3.256/",
                          "https://example.com:65536/", "https://[::1/", "not a url", "null"}) {
    EXPECT_FALSE(parse(bad).has_value()) << bad;
  }
}

TEST(WebUrl, ResolvesAgainstABase) {
  auto base = parse("https://example.com/dir/page?q#f");
  ASSERT_TRUE(base.has_value());
  // From "/dir/page", the last segment is dropped and ".." removes "dir", leaving "/other". The
  // base's query and fragment are not carried over.
  auto url = parse("../other?x", &*base);
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->path_text(), "/other");
  EXPECT_EQ(url->query, "x");
  EXPECT_FALSE(url->fragment.has_value());
  auto opaque = parse("data:text/plain,hi");
  ASSERT_TRUE(opaque.has_value());
  EXPECT_TRUE(opaque->opaque_path);
  EXPECT_EQ(opaque->path_text(), "text/plain,hi");
}

}  // namespace
}  // namespace bc::weburl
