// Keeps the real program on this machine: launched with offline_env(), its web traffic goes to a
// local proxy that refuses every request, so whatever host it was built for, its start page
// comes from no one and no name is looked up outside.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace bc::test {

// Environment entries for Process that send HTTP and HTTPS through the refusing proxy (started
// on first use, for the rest of the test process) and drop any proxy exceptions.
std::map<std::string, std::string> offline_env();
// The request lines the proxy has refused so far, e.g. "CONNECT www.example.test:443 HTTP/1.1".
std::vector<std::string> refused_requests();

}  // namespace bc::test
