// The bare domain name of the hosted service; the start page lives on www. + this name.
// Defined once in every program, by the build (service_host.cpp.in): the product program and
// the one built for the test host each carry their own, and the library none.
#pragma once
#include <string_view>

namespace bc::build {
extern const std::string_view kServiceHost;
}  // namespace bc::build
