// The access decision with the grants of this build: which page may run which window command
// in which window, and how page origins and label globs are judged.
#include <gtest/gtest.h>

#include "bridge/access_control.hpp"
#include "bridge/label_glob.hpp"
#include "config/grants.hpp"
#include "url/url_pattern.hpp"

namespace bc {
namespace {

// Follows an access decision from a page's URL to the grant that allows its call. classify_origin
// judges a URL as local or remote under a set of rules, and resolve then weighs that origin, the
// command and the labels against a compiled grant table, giving the matching grants or nullopt.
// The fixture compiles the build's own table afresh for each of its tests, while the other tests
// write small tables or go straight to the label globs and URL patterns beneath. These rules hold
// a whole start URL with a query, yet it is its scheme, host and port that decide what counts as
// local.
const OriginRules kRules{"https://www.plovex.ai/?app=trendcraft", {}};

class AccessControlTest : public ::testing::Test {
 protected:
  // A failed ASSERT here makes gtest skip the test body, so the tests can use acl_ without
  // checking it for null.
  void SetUp() override {
    auto compiled = AccessControl::compile(grants_of_this_build("plovex.ai"));
    ASSERT_TRUE(compiled.ok()) << compiled.error();
    acl_ = std::move(compiled.value());
  }
  // One label is passed as both the window's and the webview's, so a grant matches whichever of
  // its two label lists names it. An empty optional means refused.
  std::optional<std::vector<GrantRef>> decide(const std::string& command, const std::string& url,
                                              const std::string& window = "main") const {
    return acl_->resolve(command, window, window, classify_origin(url, kRules));
  }
  std::unique_ptr<AccessControl> acl_;
};

struct Call {
  const char* command;
  const char* page;
  const char* window;
  // Counts from 0 by position in the command's grant list, so 0 is a real grant and must not be
  // read as "none".
  std::optional<std::size_t> grant;  // the grant that allows it; nullopt: refused
};

TEST_F(AccessControlTest, DecidesCallsOfTheServiceAndOtherPages) {
  const Call calls[] = {
      // The start page's site is the local origin, whatever its path, query or fragment.
      {"plugin:window|close", "https://www.plovex.ai/?app=trendcraft", "main", 0},
      {"plugin:window|close", "https://www.plovex.ai/deep/page?x=1#frag", "main", 0},
      {"plugin:window|minimize", "https://www.plovex.ai:443/", "main", 0},
      {"plugin:window|toggle_maximize", "https://WWW.PLOVEX.AI/", "main", 0},
      {"plugin:window|hide", "shell://localhost/", "main", 0},
      // The bare host is remote and allowed by its own grant.
      {"plugin:window|close", "https://plovex.ai", "main", 2},
      {"plugin:window|is_maximized", "https://plovex.ai/any/path?q=1#h", "main", 2},
      {"plugin:window|start_dragging", "https://plovex.ai:443/", "main", 2},
      // Another port, scheme or host.
      {"plugin:window|close", "https://www.plovex.ai:8443/", "main", std::nullopt},
      {"plugin:window|close", "https://plovex.ai:8443/", "main", std::nullopt},
      {"plugin:window|close", "http://www.plovex.ai/", "main", std::nullopt},
      {"plugin:window|close", "http://plovex.ai/", "main", std::nullopt},
      {"plugin:window|close", "https://evil.example/", "main", std::nullopt},
      {"plugin:window|close", "https://sub.plovex.ai/", "main", std::nullopt},
      {"plugin:window|close", "https://plovex.ai.evil.example/", "main", std::nullopt},
      {"plugin:window|close", "https://plovex.ai@evil.example/", "main", std::nullopt},
      {"plugin:window|close", "https://xplovex.ai/", "main", std::nullopt},
      // Commands without a grant, and names differing only in letter case.
      {"plugin:window|maximize", "https://www.plovex.ai/", "main", std::nullopt},
      {"plugin:window|maximize", "https://plovex.ai/", "main", std::nullopt},
      {"plugin:window|internal_toggle_maximize", "https://www.plovex.ai/", "main", std::nullopt},
      {"plugin:window|Close", "https://www.plovex.ai/", "main", std::nullopt},
      {"plugin:Window|close", "https://plovex.ai/", "main", std::nullopt},
      {"plugin:app|version", "shell://localhost/", "main", std::nullopt},
      {"my_command", "https://plovex.ai/", "main", std::nullopt},
      // Only the window labelled "main".
      {"plugin:window|close", "https://www.plovex.ai/", "mainx", std::nullopt},
      {"plugin:window|close", "https://www.plovex.ai/", "Main", std::nullopt},
      {"plugin:window|close", "https://plovex.ai/", "other", std::nullopt},
      {"plugin:window|close", "shell://localhost/", "", std::nullopt},
  };
  for (const Call& call : calls) {
    auto grants = decide(call.command, call.page, call.window);
    SCOPED_TRACE(std::string(call.command) + " from " + call.page + " in " + call.window);
    // Tests whether the optional is empty, not whether its value is zero: a row expecting grant 0
    // goes on to the checks below.
    if (!call.grant) {
      EXPECT_FALSE(grants.has_value());
      continue;
    }
    // Must be fatal, since size() and front() below need a value. A failure here ends the whole
    // test, so later rows go unchecked.
    ASSERT_TRUE(grants.has_value());
    // Exactly one grant has to match; a second one would fail the row even if the first had the
    // right index.
    ASSERT_EQ(grants->size(), 1u);
    EXPECT_EQ(grants->front().index, *call.grant);
  }
}

// The sites the service lives on besides the start page's: what a remote grant names, with its
// scheme and default port, and nothing that only looks like it.
TEST_F(AccessControlTest, NamesRemoteSiteTakesTheServicesOtherSitesOnly) {
  // The www address counts here although kRules makes it local: the question is put to the grant
  // table by URL alone, with no origin rules involved.
  for (const char* url :
       {"https://plovex.ai/", "https://plovex.ai/feed?x=1#y", "https://www.plovex.ai/deep/page"}) {
    EXPECT_TRUE(acl_->names_remote_site(url)) << url;
  }
  // Text that does not parse as a URL gives a plain false, not an error.
  for (const char* url : {"http://plovex.ai/", "https://plovex.ai:8443/", "https://evil.ai/",
                          "https://plovex.ai.evil.ai/", "https://cdn.plovex.ai/", "not a url"}) {
    EXPECT_FALSE(acl_->names_remote_site(url)) << url;
  }
}

TEST_F(AccessControlTest, RefusalNamesTheCommand) {
  // The wording is compared in full because callers receive it: the dispatch test expects the same
  // sentence, as a JSON string, for a refused command.
  EXPECT_EQ(acl_refusal("plugin:window|close"), "Command plugin:window|close not allowed by ACL");
}

TEST(AccessControl, WebviewGlobOrWindowGlobSuffices) {
  GrantTableData data;
  // The two lists are window globs, then webview globs, in the order of resolve's label arguments.
  // For window "main" and webview "side-1", grant 0 matches by its second list and grant 1 by its
  // first.
  data.allow["plugin:test|a"] = {{GrantContextData{true, {}}, {}, {"side-*"}, std::nullopt},
                                 {GrantContextData{true, {}}, {"main"}, {}, std::nullopt},
                                 {GrantContextData{true, {}}, {}, {}, std::nullopt}};
  auto acl = AccessControl::compile(data);
  ASSERT_TRUE(acl.ok());
  const Origin local{true, {}};
  auto both = (*acl)->resolve("plugin:test|a", "main", "side-1", local);
  ASSERT_TRUE(both.has_value());
  ASSERT_EQ(both->size(), 2u);  // table order; the grant with empty lists never matches
  EXPECT_EQ((*both)[0].index, 0u);
  EXPECT_EQ((*both)[1].index, 1u);
  // Neither "main" nor "side-*" fits "other", and the third grant's empty lists do not stand for
  // "any window".
  EXPECT_FALSE((*acl)->resolve("plugin:test|a", "other", "other", local).has_value());
}

TEST(AccessControl, DenyTableWinsOverGrants) {
  GrantTableData data = grants_of_this_build("plovex.ai");
  // The denial is tied to one remote site, so it should remove just the pairing of this command
  // with that page.
  data.deny["plugin:window|close"] = {
      {GrantContextData{false, "https://plovex.ai"}, {"main"}, {}, std::nullopt}};
  auto acl = AccessControl::compile(data);
  ASSERT_TRUE(acl.ok());
  EXPECT_FALSE((*acl)->resolve("plugin:window|close", "main", "main",
                               classify_origin("https://plovex.ai/", kRules)));
  // The www page is local under kRules, so a denial written for a remote URL does not reach it.
  EXPECT_TRUE((*acl)->resolve("plugin:window|close", "main", "main",
                              classify_origin("https://www.plovex.ai/", kRules)));
  EXPECT_TRUE((*acl)->resolve("plugin:window|hide", "main", "main",
                              classify_origin("https://plovex.ai/", kRules)));
}

TEST(AccessControl, BadPatternFailsToCompile) {
  GrantTableData data;
  // An opening parenthesis starts a group in a URL pattern, and this one never ends. The error has
  // to surface when the table is compiled, before any call is judged.
  data.allow["plugin:test|a"] = {
      {GrantContextData{false, "https://(unclosed.example"}, {"main"}, {}, std::nullopt}};
  EXPECT_FALSE(AccessControl::compile(data).ok());
  // Swaps the pattern in the same entry for one with no scheme or host; with no base URL to
  // complete it, it cannot stand as a grant.
  data.allow["plugin:test|a"][0].context.url_pattern = "/relative/only";
  EXPECT_FALSE(AccessControl::compile(data).ok());
}

TEST(ClassifyOrigin, LocalAndRemote) {
  struct Case {
    const char* url;
    bool local;
  } cases[] = {
      {"shell://localhost", true},          {"shell://localhost/index.html", true},
      {"https://www.plovex.ai", true},      {"https://www.plovex.ai:443/other?x#y", true},
      {"https://plovex.ai", false},         {"http://www.plovex.ai", false},
      {"https://www.plovex.ai:444", false}, {"shell://otherhost/", false},
      {"ipc://localhost/", false},          {"not a url", false},
  };
  for (const auto& c : cases) {
    const Origin origin = classify_origin(c.url, kRules);
    EXPECT_EQ(origin.local, c.local) << c.url;
    if (!c.local) {
      EXPECT_EQ(origin.url, c.url);
    }
  }
  EXPECT_TRUE(classify_origin("bc-app://anything/", {std::nullopt, {"bc-app"}}).local);
  // Without a start URL no https site is local, the usual one included.
  EXPECT_FALSE(classify_origin("https://www.plovex.ai/", {std::nullopt, {}}).local);
  // The port belongs to the site: 8123 is local here and 8124 on the same address is not.
  const OriginRules local_server{"http://127.0.0.1:8123/", {}};
  EXPECT_TRUE(classify_origin("http://127.0.0.1:8123/page", local_server).local);
  EXPECT_FALSE(classify_origin("http://127.0.0.1:8124/page", local_server).local);
  // The last answer is kept between calls: the same URL asked again under other rules gets
  // the answer of those rules.
  for (int round = 0; round < 2; ++round) {
    // Each pair asks about one URL twice running with nothing but the rules changed, so an answer
    // remembered by URL alone would wrongly repeat true on the second call. The second round
    // repeats this with the cache already filled.
    EXPECT_TRUE(classify_origin("bc-app://x/", {std::nullopt, {"bc-app"}}).local);
    EXPECT_FALSE(classify_origin("bc-app://x/", {std::nullopt, {}}).local);
    EXPECT_TRUE(classify_origin("https://www.plovex.ai/", kRules).local);
    EXPECT_FALSE(classify_origin("https://www.plovex.ai/", local_server).local);
  }
}

TEST(LabelGlob, MatchesWholeLabelCaseSensitively) {
  // The patterns are shell globs, not regular expressions: "?" takes exactly one character, so
  // "ma?n" misses "man"; "*" may take nothing and also crosses "/"; and ".*" is a literal dot
  // followed by anything.
  struct Case {
    const char* pattern;
    const char* label;
    bool match;
  } cases[] = {
      {"main", "main", true},  {"main", "mainx", false},   {"main", "xmain", false},
      {"main", "Main", false}, {"main", "", false},        {"*", "anything", true},
      {"*", "", true},         {"side-*", "side-1", true}, {"side-*", "main", false},
      {"ma?n", "main", true},  {"ma?n", "man", false},     {"[!a]x", "bx", true},
      {"[!a]x", "ax", false},  {"[a-c]", "b", true},       {"[a-c]", "d", false},
      {"w/*", "w/a/b", true},  {".*", ".hidden", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LabelGlob(c.pattern).matches(c.label), c.match) << c.pattern << " vs " << c.label;
  }
  // The explicit length 6 keeps the NUL and the x in the label. Built without it, the view would
  // end at the NUL, read "main" and match.
  EXPECT_FALSE(LabelGlob("main").matches(std::string_view("main\0x", 6)));
  // An empty list matches nothing, which is why a grant with two empty lists can never apply.
  EXPECT_FALSE(any_glob_matches({}, "main"));
  EXPECT_TRUE(any_glob_matches({LabelGlob("x"), LabelGlob("main")}, "main"));
}

TEST(GrantPattern, WidensPathQueryAndFragmentOnly) {
  struct Case {
    const char* pattern;
    const char* url;
    bool match;
  } cases[] = {
      {"https://www.plovex.ai", "https://www.plovex.ai/", true},
      {"https://www.plovex.ai", "https://www.plovex.ai/a/b?c=d#e", true},
      {"https://www.plovex.ai/", "https://www.plovex.ai/a", true},
      {"https://www.plovex.ai", "https://user:pw@www.plovex.ai/", true},
      {"https://www.plovex.ai", "https://www.plovex.ai:443/", true},
      {"https://www.plovex.ai", "https://www.plovex.ai:8443/", false},
      {"https://www.plovex.ai", "http://www.plovex.ai/", false},
      {"https://www.plovex.ai", "wss://www.plovex.ai/", false},
      {"https://www.plovex.ai", "https://plovex.ai/", false},
      // A named path, query or fragment still restricts.
      {"https://www.plovex.ai/app/*", "https://www.plovex.ai/other", false},
      {"https://www.plovex.ai/app/*", "https://www.plovex.ai/app/x?y#z", true},
      {"https://www.plovex.ai/?q", "https://www.plovex.ai/?r", false},
  };
  for (const auto& c : cases) {
    auto pattern = compile_grant_pattern(c.pattern);
    ASSERT_TRUE(pattern.ok()) << c.pattern << ": " << pattern.error();
    EXPECT_EQ(pattern->test(c.url), c.match) << c.pattern << " vs " << c.url;
  }
  auto pattern = compile_grant_pattern("https://www.plovex.ai");
  ASSERT_TRUE(pattern.ok());
  // An empty port pattern stands for the scheme's default port. Parsing drops :443 from an https
  // URL, so that matches, while :8443 stays and does not.
  EXPECT_EQ(pattern->pattern(UrlComponent::kPort), "");
  EXPECT_EQ(pattern->pattern(UrlComponent::kPathname), "*");
  EXPECT_EQ(pattern->pattern(UrlComponent::kSearch), "*");
  EXPECT_EQ(pattern->pattern(UrlComponent::kHash), "*");
  EXPECT_EQ(pattern->pattern(UrlComponent::kUsername), "*");
}

}  // namespace
}  // namespace bc
