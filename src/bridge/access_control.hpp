// Which page may run which command: origin classification and grant resolution.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/invoke.hpp"
#include "config/grants.hpp"
#include "core/result.hpp"

namespace bc {

struct Origin {
  bool local = false;
  std::string url;  // kept for remote origins
};

struct OriginRules {
  std::optional<std::string> start_url;  // absolute URL of the start page
  std::vector<std::string> app_schemes;  // extra schemes the application registers (none here)

  bool operator==(const OriginRules&) const = default;
};

// Local: the shell's own origin (shell://localhost), the start URL's scheme+host+port, or an
// application scheme. Everything else is remote.
Origin classify_origin(std::string_view url, const OriginRules& rules);

class AccessControl {
 public:
  // Compiles every URL pattern and label glob once. Error: a pattern that does not compile.
  static Result<std::unique_ptr<AccessControl>> compile(const GrantTableData& data);
  ~AccessControl();

  // The grants that allow the call, in table order; nullopt means refused.
  std::optional<std::vector<GrantRef>> resolve(const std::string& command,
                                               const std::string& window_label,
                                               const std::string& webview_label,
                                               const Origin& origin) const;

  // Whether the URL pattern of any remote grant matches `url`: a site the table names, whatever
  // the command.
  bool names_remote_site(const std::string& url) const;

 private:
  struct Compiled;
  explicit AccessControl(std::unique_ptr<Compiled> compiled);
  std::unique_ptr<Compiled> compiled_;
};

// "Command " + command + " not allowed by ACL"
std::string acl_refusal(const std::string& command);

}  // namespace bc
