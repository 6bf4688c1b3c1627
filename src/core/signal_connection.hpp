// Typed signal connections. `connect` checks that the handler is a plain function (a lambda
// without captures, written with a leading +) whose first parameter is the object that emits the
// signal and whose last is the data it serves, and returns a connection that disconnects itself
// when it goes, unless the object went first. `connect_for_life` is for data that lives at least
// as long as the object (attached to it, or owning it): the handler goes with the object.
// `connect_owning` hands the data to the connection, which deletes it when the handler goes.
#pragma once
#include <glib-object.h>

#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

namespace bc {

class SignalConnection {
 public:
  SignalConnection() = default;
  SignalConnection(gpointer instance, gulong handler) : handler_(handler) {
    g_weak_ref_init(&instance_, instance);
  }
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;
  SignalConnection(SignalConnection&& other) noexcept {
    g_weak_ref_init(&instance_, nullptr);
    take(std::move(other));
  }
  SignalConnection& operator=(SignalConnection&& other) noexcept {
    if (this != &other) {
      disconnect();
      take(std::move(other));
    }
    return *this;
  }
  ~SignalConnection() {
    disconnect();
    g_weak_ref_clear(&instance_);
  }

  void disconnect() {
    if (handler_ == 0) return;
    if (gpointer instance = g_weak_ref_get(&instance_)) {
      if (g_signal_handler_is_connected(instance, handler_)) {
        g_signal_handler_disconnect(instance, handler_);
      }
      g_object_unref(instance);
    }
    g_weak_ref_set(&instance_, nullptr);
    handler_ = 0;
  }

 private:
  void take(SignalConnection&& other) {
    handler_ = std::exchange(other.handler_, 0);
    gpointer instance = g_weak_ref_get(&other.instance_);
    g_weak_ref_set(&instance_, instance);
    g_weak_ref_set(&other.instance_, nullptr);
    if (instance) g_object_unref(instance);
  }

  GWeakRef instance_{};
  gulong handler_ = 0;
};

namespace detail {

template <typename Data, typename... Args>
constexpr void check_handler() {
  static_assert(sizeof...(Args) > 0, "the handler's last parameter is the data it serves");
  using Last = std::tuple_element_t<sizeof...(Args) - 1, std::tuple<Args...>>;
  static_assert(std::is_same_v<Last, Data*> || std::is_same_v<Last, gpointer>,
                "the handler's last parameter is the data it serves");
}

template <typename Instance, typename Data, typename Ret, typename... Args>
gulong connect_typed(Instance* instance, const char* signal, Ret (*handler)(Instance*, Args...),
                     Data* data, GClosureNotify destroy = nullptr) {
  check_handler<Data, Args...>();
  return g_signal_connect_data(instance, signal, reinterpret_cast<GCallback>(handler),
                               const_cast<std::remove_const_t<Data>*>(data), destroy,
                               GConnectFlags(0));
}

}  // namespace detail

template <typename Instance, typename Data, typename Ret, typename... Args>
[[nodiscard]] SignalConnection connect(Instance* instance, const char* signal,
                                       Ret (*handler)(Instance*, Args...), Data* data) {
  return SignalConnection(instance, detail::connect_typed(instance, signal, handler, data));
}

template <typename Instance, typename Data, typename Ret, typename... Args>
void connect_for_life(Instance* instance, const char* signal, Ret (*handler)(Instance*, Args...),
                      Data* data) {
  detail::connect_typed(instance, signal, handler, data);
}

// For a handler that finds what it serves through the object itself (its last parameter an
// unused gpointer).
template <typename Instance, typename Ret, typename... Args>
void connect_for_life(Instance* instance, const char* signal, Ret (*handler)(Instance*, Args...)) {
  detail::connect_typed(instance, signal, handler, static_cast<gpointer>(nullptr));
}

template <typename Instance, typename Data, typename Ret, typename... Args>
void connect_owning(Instance* instance, const char* signal, Ret (*handler)(Instance*, Args...),
                    std::unique_ptr<Data> data) {
  detail::connect_typed(instance, signal, handler, data.release(),
                        [](gpointer owned, GClosure*) { delete static_cast<Data*>(owned); });
}

}  // namespace bc
