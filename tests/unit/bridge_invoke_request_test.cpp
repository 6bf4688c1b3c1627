/*
 * Builds invoke requests from a URL, a header list and a body, and checks both the fields read and
 * the exact error texts. build_invoke_request takes the command from the URL path and the key,
 * origin and reply ids from the headers; read_invoke_body then fills in the body according to the
 * content type. Cases mostly start from a complete set of headers and change one, so that the
 * outcome can be put down to that change. The media type parser is also tested by itself.
 */
#include <gtest/gtest.h>

#include "bridge/invoke_request.hpp"
#include "bridge/media_type.hpp"
#include "bridge/request_limits.hpp"

namespace bc {
namespace {

// %3A and %7C are the escapes for ':' and '|', so the command decodes to plugin:window|minimize.
constexpr const char* kUrl = "ipc://localhost/plugin%3Awindow%7Cminimize";

HeaderList complete_headers() {
  return {{"Content-Type", "application/json"},
          {"Shell-Invoke-Key", "key"},
          {"Origin", "https://www.example.com"},
          {"Shell-Callback", "1"},
          {"Shell-Error", "2"}};
}

// The old entry is erased first so that the list holds the name once. The match here is exact, so
// a name spelled in another case would be added beside the old one instead of replacing it.
HeaderList with(HeaderList headers, const std::string& name, const std::string& value) {
  std::erase_if(headers, [&](const auto& h) { return h.first == name; });
  headers.emplace_back(name, value);
  return headers;
}

HeaderList without(HeaderList headers, const std::string& name) {
  std::erase_if(headers, [&](const auto& h) { return h.first == name; });
  return headers;
}

// A string literal passed here ends at its first zero byte, which is why a body that contains one
// is written as a Bytes list, like `raw` below.
Bytes bytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// Both steps the scheme takes: the headers, then (after the key check) the body.
Result<InvokeRequest> build(std::string_view url, const HeaderList& headers, const Bytes& body) {
  auto request = build_invoke_request(url, headers);
  // A header error returns before the body is looked at, so it wins over anything wrong with the
  // body.
  if (!request) return request;
  if (auto read = read_invoke_body(*request, body); !read) return Error{read.error()};
  return request;
}

TEST(BridgeInvokeRequest, ReadsEveryFieldOfAGoodRequest) {
  auto request =
      build(kUrl, with(complete_headers(), "X-Extra", "yes"), bytes(R"({"label":"main"})"));
  ASSERT_TRUE(request.ok()) << request.error();
  EXPECT_EQ(request->command, "plugin:window|minimize");
  EXPECT_EQ(request->callback, 1u);
  EXPECT_EQ(request->error, 2u);
  EXPECT_EQ(request->origin_url, "https://www.example.com");
  EXPECT_EQ(request->invoke_key, "key");
  EXPECT_FALSE(request->custom_protocol_blocked);
  EXPECT_EQ(std::get<Json>(request->body), Json({{"label", "main"}}));
  // Every header goes on to the command, found whatever the case of its name.
  EXPECT_EQ(request->headers.at("x-extra"), "yes");
  // Headers already read into fields of their own stay in the map as well.
  EXPECT_EQ(request->headers.at("shell-callback"), "1");
}

TEST(BridgeInvokeRequest, FailuresComeInTheirOrder) {
  struct Case {
    const char* what;
    HeaderList headers;
    std::string body;
    std::string error;
  };
  const HeaderList all = complete_headers();
  // The first failing check names the error: with no bridge headers the key is reported, not the
  // origin or the ids, and a content type that does not parse is reported even when the key is
  // missing too. Number cases sit just past a bound: 4294967296 is one more than a u32 holds, the
  // 129th '[' is the first beyond 128 levels, hence column 129, and the last body is one byte over
  // 1048576.
  const std::vector<Case> cases = {
      {"no bridge headers at all",
       {{"Content-Type", "application/json"}},
       "",
       "missing Shell-Invoke-Key header"},
      {"unparsable content type", with(HeaderList{}, "Content-Type", "json"), "",
       "unknown content type"},
      {"content type with a stray parameter",
       with(all, "Content-Type", "application/json; charset"), "", "unknown content type"},
      {"key missing", without(all, "Shell-Invoke-Key"), "", "missing Shell-Invoke-Key header"},
      {"key not text", with(all, "Shell-Invoke-Key", "k\xc3\xa9y"), "",
       "Shell invoke key header value must be a string"},
      {"origin missing", without(all, "Origin"), "", "missing Origin header"},
      {"origin not text", with(all, "Origin", "https://\x7f"), "",
       "Origin header value must be a string"},
      {"origin not a URL", with(all, "Origin", "null"), "", "Origin header is not a valid URL"},
      {"callback missing", without(all, "Shell-Callback"), "", "missing Shell-Callback header"},
      {"callback not text", with(all, "Shell-Callback", "1\xff"), "",
       "Shell callback header value must be a string"},
      {"callback 2^32", with(all, "Shell-Callback", "4294967296"), "",
       "Shell callback header value must be a numeric string"},
      {"callback negative", with(all, "Shell-Callback", "-1"), "",
       "Shell callback header value must be a numeric string"},
      {"callback hex", with(all, "Shell-Callback", "0x10"), "",
       "Shell callback header value must be a numeric string"},
      {"callback empty", with(all, "Shell-Callback", ""), "",
       "Shell callback header value must be a numeric string"},
      {"error missing", without(all, "Shell-Error"), "", "missing Shell-Error header"},
      {"error not text", with(all, "Shell-Error", "\x80"), "",
       "Shell error header value must be a string"},
      {"error not a number", with(all, "Shell-Error", "two"), "",
       "Shell error header value must be a numeric string"},
      {"json with a charset", with(all, "Content-Type", "application/json; charset=utf-8"), "{}",
       "content type application/json; charset=utf-8 is not implemented"},
      {"other type", with(all, "Content-Type", "text/plain"), "hi",
       "content type text/plain is not implemented"},
      {"bad json", all, "{\"a\":", parse_json("{\"a\":").error()},
      {"json nested too deep", all, std::string(129, '['),
       "nesting deeper than 128 levels at line 1 column 129"},
      {"body over the limit", with(all, "Content-Type", "application/octet-stream"),
       std::string(kMaxRequestBytes + 1, 'x'), "payload larger than 1048576 bytes"},
  };
  for (const auto& c : cases) {
    auto request = build(kUrl, c.headers, bytes(c.body));
    ASSERT_FALSE(request.ok()) << c.what;
    EXPECT_EQ(request.error(), c.error) << c.what;
  }
}

TEST(BridgeInvokeRequest, ReadsTheBodyByContentType) {
  // These bytes are neither valid UTF-8 nor JSON, so getting them back unchanged shows that a
  // missing or non-text Content-Type leads to a raw body and not to a parse error.
  const Bytes raw = {0x00, 0xff, 0x7b};
  struct Case {
    const char* what;
    HeaderList headers;
    Bytes body;
    InvokeBody expected;
  };
  // An empty body under application/json becomes an empty object, although empty text is not valid
  // JSON. The text null, by contrast, gives a JSON null.
  const std::vector<Case> cases = {
      {"empty JSON body", complete_headers(), {}, Json::object()},
      {"JSON body", complete_headers(), bytes("[1,true]"), Json::array({1, true})},
      {"media type names ignore case", with(complete_headers(), "Content-Type", "Application/JSON"),
       bytes("null"), Json()},
      {"no Content-Type", without(complete_headers(), "Content-Type"), raw, raw},
      {"Content-Type not text",
       with(complete_headers(), "Content-Type", "application/json\xe2\x80\x8b"), raw, raw},
      {"octet-stream", with(complete_headers(), "Content-Type", "application/octet-stream"), raw,
       raw},
  };
  for (const auto& c : cases) {
    auto request = build(kUrl, c.headers, c.body);
    ASSERT_TRUE(request.ok()) << c.what << ": " << request.error();
    // The body holds either Json or Bytes, and the comparison also fails when the right content
    // sits in the wrong alternative.
    EXPECT_EQ(request->body, c.expected) << c.what;
  }
}

TEST(BridgeInvokeRequest, CommandComesFromThePath) {
  // Escapes are decoded to bytes and the result is then made valid UTF-8: %C3%A9 stays as its two
  // bytes, while the lone %FF becomes the three bytes of U+FFFD. That literal is split because a
  // 'b' straight after \xbd would be read as another hex digit. A path that is empty or just a
  // slash gives an empty command, not an error.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ipc://localhost/plugin%3Awindow%7Cclose", "plugin:window|close"},
      {"ipc://localhost/plugin:window|close", "plugin:window|close"},
      {"ipc://localhost/caf%C3%A9", "caf\xc3\xa9"},
      {"ipc://localhost/a%FFb",
       "a\xef\xbf\xbd"
       "b"},                               // not UTF-8: U+FFFD
      {"ipc://localhost/50%zz", "50%zz"},  // not an escape: kept as it is
      {"ipc://localhost/", ""},
      {"ipc://localhost", ""},
  };
  for (const auto& [url, command] : cases) {
    auto decoded = command_from_url(url);
    ASSERT_TRUE(decoded.ok()) << url;
    EXPECT_EQ(*decoded, command) << url;
  }
}

TEST(BridgeInvokeRequest, IdsCoverTheWholeUnsignedRange) {
  auto request = build(
      kUrl, with(with(complete_headers(), "Shell-Callback", "4294967295"), "Shell-Error", "0"), {});
  ASSERT_TRUE(request.ok()) << request.error();
  EXPECT_EQ(request->callback, 4294967295u);
  EXPECT_EQ(request->error, 0u);
}

TEST(BridgeMediaType, ParsesTypeSubtypeAndParameters) {
  // Outer spaces and the quotes are dropped, and type, subtype and parameter names are lowered.
  // Parameters keep their written order, which the vector comparison relies on.
  auto parsed = parse_media_type(" Text/HTML ; Charset=\"utf-8\";q=1 ");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->type, "text");
  EXPECT_EQ(parsed->subtype, "html");
  using Params = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(parsed->parameters, (Params{{"charset", "utf-8"}, {"q", "1"}}));

  // A semicolon must be followed by a name, '=' and a value that is not empty, and an opened quote
  // must be closed.
  for (const char* bad :
       {"", "text", "text/", "/html", "text/html;", "text/html; a",
        "text/html; a=", "text/html; a=\"open", "text/html extra", "te xt/html"}) {
    EXPECT_FALSE(parse_media_type(bad)) << bad;
  }
  // Case makes no difference to equality, but parameters do.
  EXPECT_EQ(parse_media_type("application/json"), parse_media_type("APPLICATION/Json"));
  EXPECT_NE(parse_media_type("application/json"),
            parse_media_type("application/json;charset=utf-8"));
}

}  // namespace
}  // namespace bc
