// A command set for bridge tests, so calls can be watched from the shell's side. Every command
// answers from a worker thread, as real commands may:
// - "plugin:probe|echo" answers with its arguments as they arrived: JSON as JSON, raw bytes as
//   raw bytes;
// - "plugin:probe|inspect" answers {"content_type": ..., "json": body} or {..., "bytes": [...]};
// - "plugin:probe|bytes" with {"n": N} answers with N raw bytes, byte i being byte_at(i);
// - "plugin:probe|later" with {"ms": N} answers "late" after N milliseconds; late_answers()
//   counts the answers given so far;
// - "plugin:probe|header" with {"name": NAME} answers the value of the call's header NAME, or
//   null;
// - "plugin:probe|hold" keeps the call unanswered until release_held() answers every held call
//   with "released" (held() counts them).
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/channel_plugin.hpp"
#include "config/config_record.hpp"
#include "core/worker_pool.hpp"
#include "test_app.hpp"
#include "webview/plugin.hpp"

namespace bc::test {

class ProbePlugin : public Plugin {
 public:
  static std::uint8_t byte_at(std::uint32_t i) { return static_cast<std::uint8_t>(i * 7 + 3); }

  std::string name() const override { return "probe"; }

  static std::atomic<int>& late_answers() {
    static std::atomic<int> count{0};
    return count;
  }

  static std::size_t held() {
    std::lock_guard lock(holding().mutex);
    return holding().responders.size();
  }

  // Any thread.
  static void release_held() {
    std::vector<Responder> released;
    {
      std::lock_guard lock(holding().mutex);
      released.swap(holding().responders);
    }
    for (const auto& responder : released) responder.ok("released");
  }

  bool handle(AppContext&, Invocation& call) override {
    if (call.command == "hold") {
      std::lock_guard lock(holding().mutex);
      holding().responders.push_back(call.responder);
      return true;
    }
    if (call.command == "header") {
      auto name = call.required_string("name");
      if (!name) {
        call.responder.fail(name.error());
        return true;
      }
      const auto found = call.headers.find(*name);
      call.responder.ok(found == call.headers.end() ? Json() : Json(found->second));
      return true;
    }
    if (call.command == "echo") {
      run_on_worker([responder = call.responder, body = call.body] {
        if (const auto* bytes = std::get_if<Bytes>(&body)) {
          responder.respond(InvokeResponse::ok_bytes(*bytes));
        } else {
          responder.ok(std::get<Json>(body));
        }
      });
      return true;
    }
    if (call.command == "inspect") {
      Json answer = Json::object();
      const auto type = call.headers.find("Content-Type");
      answer["content_type"] = type == call.headers.end() ? Json() : Json(type->second);
      if (const auto* bytes = std::get_if<Bytes>(&call.body)) {
        answer["bytes"] = *bytes;
      } else {
        answer["json"] = std::get<Json>(call.body);
      }
      run_on_worker([responder = call.responder, answer] { responder.ok(answer); });
      return true;
    }
    if (call.command == "later") {
      auto ms = call.optional_u32("ms");
      if (!ms) {
        call.responder.fail(ms.error());
        return true;
      }
      run_on_worker([responder = call.responder, wait = ms->value_or(0)] {
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        responder.ok("late");
        ++late_answers();
      });
      return true;
    }
    if (call.command == "bytes") {
      auto n = call.optional_u32("n");
      if (!n) {
        call.responder.fail(n.error());
        return true;
      }
      run_on_worker([responder = call.responder, size = n->value_or(0)] {
        Bytes bytes(size);
        for (std::uint32_t i = 0; i < size; ++i) bytes[i] = byte_at(i);
        responder.respond(InvokeResponse::ok_bytes(std::move(bytes)));
      });
      return true;
    }
    return false;
  }

 private:
  struct Holding {
    std::mutex mutex;
    std::vector<Responder> responders;
  };
  static Holding& holding() {
    static Holding holding;
    return holding;
  }
};

// The test configuration with the probe's commands granted to the start page's origin.
inline void grant_probe(ConfigRecord& config) {
  for (const char* command : {"plugin:probe|echo", "plugin:probe|inspect", "plugin:probe|bytes",
                              "plugin:probe|later", "plugin:probe|header", "plugin:probe|hold"}) {
    grant_locally(config, command);
  }
}

// A TestApp whose start page is `start_url`, with the probe registered and granted.
// The channel's own command set with a count of the fetches it serves. Registered before the
// built-in one of the same name, which it then stands in for, it tells how many large replies
// the page took out of the store.
class CountingChannelPlugin : public ChannelPlugin {
 public:
  static std::atomic<std::uint64_t>& fetches() {
    static std::atomic<std::uint64_t> count{0};
    return count;
  }

  bool handle(AppContext& app, Invocation& call) override {
    if (call.command == "fetch") ++fetches();
    return ChannelPlugin::handle(app, call);
  }
};

// A TestApp whose start page is `start_url`, with the probe registered and granted and the
// channel's fetches counted.
inline std::unique_ptr<TestApp> make_probe_app(const std::string& start_url) {
  TestAppOptions options;
  options.start_url = start_url;
  options.configure = grant_probe;
  options.plugins.push_back(std::make_unique<ProbePlugin>());
  options.plugins.push_back(std::make_unique<CountingChannelPlugin>());
  return std::make_unique<TestApp>(std::move(options));
}

}  // namespace bc::test
