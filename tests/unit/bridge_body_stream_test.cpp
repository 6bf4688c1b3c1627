// Reading a request body from a stream that, like a pipe or a socket, may hand over less than
// was asked for long before its end, and may fail part of the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "bridge/body_stream.hpp"

namespace bc {
namespace {

// Hands out its bytes `piece` at a time, then fails at `fail_at` bytes when that is set.
struct TrickleStream {
  GInputStream parent;
  const std::string* data;
  std::size_t offset;
  std::size_t piece;
  std::size_t fail_at;
};

gssize trickle_read(GInputStream* stream, void* buffer, gsize count, GCancellable*,
                    GError** error) {
  auto* self = reinterpret_cast<TrickleStream*>(stream);
  if (self->offset >= self->fail_at) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, "cut off");
    return -1;
  }
  const std::size_t n = std::min({count, self->piece, self->data->size() - self->offset});
  std::memcpy(buffer, self->data->data() + self->offset, n);
  self->offset += n;
  return static_cast<gssize>(n);
}

void trickle_class_init(gpointer klass, gpointer) {
  static_cast<GInputStreamClass*>(klass)->read_fn = trickle_read;
}

GType trickle_stream_type() {
  static const GType type = g_type_register_static_simple(
      G_TYPE_INPUT_STREAM, "BcTestTrickleStream", sizeof(GInputStreamClass), trickle_class_init,
      sizeof(TrickleStream), nullptr, static_cast<GTypeFlags>(0));
  return type;
}

GInputStream* trickle(const std::string& data, std::size_t piece,
                      std::size_t fail_at = std::string::npos) {
  auto* stream = static_cast<TrickleStream*>(g_object_new(trickle_stream_type(), nullptr));
  stream->data = &data;
  stream->offset = 0;
  stream->piece = piece;
  stream->fail_at = fail_at;
  return G_INPUT_STREAM(stream);
}

std::string text_of(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(BridgeBodyStream, ReadsToTheEndOrTheLimitHoweverTheStreamHandsItOver) {
  std::string body(5000, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
  struct Case {
    std::size_t piece;
    std::size_t limit;
    std::size_t expected;
  };
  for (const auto& c : std::vector<Case>{{7, 10000, 5000},
                                         {1, 10000, 5000},
                                         {4096, 10000, 5000},
                                         {7, 100, 100},
                                         {7, 5000, 5000},
                                         {1024, 1024, 1024}}) {
    GInputStream* stream = trickle(body, c.piece);
    const auto read = read_body(stream, c.limit);
    g_object_unref(stream);
    ASSERT_TRUE(read) << "piece " << c.piece << " limit " << c.limit;
    EXPECT_EQ(text_of(*read), body.substr(0, c.expected))
        << "piece " << c.piece << " limit " << c.limit;
  }
}

TEST(BridgeBodyStream, AStreamThatFailsGivesNoBodyRatherThanPartOfOne) {
  const std::string body(3000, 'x');
  GInputStream* stream = trickle(body, 512, 2048);
  EXPECT_FALSE(read_body(stream, 10000));
  g_object_unref(stream);

  // Read up to the limit before the failure: the body is whole as far as it is wanted.
  stream = trickle(body, 512, 2048);
  const auto within = read_body(stream, 1024);
  g_object_unref(stream);
  ASSERT_TRUE(within);
  EXPECT_EQ(within->size(), 1024u);

  const auto none = read_body(nullptr, 100);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace bc
