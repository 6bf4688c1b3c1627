/*
 * Decides which grants let a command run for a given window, web view and origin. Compiling turns
 * the textual allow and deny tables into URL patterns and label globs once, and stops at the first
 * pattern that fails. Resolving a call then consults the deny table before the allow table. The
 * tables do not change after compiling, but both queries hold one lock while they match.
 */
#include "bridge/access_control.hpp"

#include <map>
#include <mutex>

#include "bridge/label_glob.hpp"
#include "url/url_pattern.hpp"

namespace bc {
namespace {

// A grant that is not local must have its pattern set: the matching code dereferences it
// unchecked. compile_table keeps this rule by returning an error instead of storing such a grant
// without one.
struct CompiledGrant {
  bool local = true;
  std::optional<UrlPattern> pattern;  // remote grants only
  std::vector<LabelGlob> windows;
  std::vector<LabelGlob> webviews;

  bool context_matches(const Origin& origin) const {
    // If either side is local, both must be. A remote grant thus never covers a local page, even
    // if its pattern would match the URL.
    if (local || origin.local) return local && origin.local;
    return pattern->test(origin.url);
  }
  bool labels_match(const std::string& window, const std::string& webview) const {
    // Either list is enough: a grant that names a window covers each web view in it, whatever the
    // web view's own label.
    return any_glob_matches(webviews, webview) || any_glob_matches(windows, window);
  }
};

using CompiledTable = std::map<std::string, std::vector<CompiledGrant>>;

std::vector<LabelGlob> compile_globs(const std::vector<std::string>& texts) {
  return {texts.begin(), texts.end()};
}

Result<CompiledTable> compile_table(const std::map<std::string, std::vector<GrantData>>& data) {
  CompiledTable table;
  for (const auto& [command, grants] : data) {
    auto& compiled = table[command];
    for (const GrantData& grant : grants) {
      CompiledGrant entry;
      entry.local = grant.context.local;
      if (!entry.local) {
        auto pattern = compile_grant_pattern(grant.context.url_pattern);
        if (!pattern) {
          return Error{"grant for " + command + ": URL pattern \"" + grant.context.url_pattern +
                       "\": " + pattern.error()};
        }
        entry.pattern = std::move(*pattern);
      }
      entry.windows = compile_globs(grant.windows);
      entry.webviews = compile_globs(grant.webviews);
      compiled.push_back(std::move(entry));
    }
  }
  return table;
}

}  // namespace

struct AccessControl::Compiled {
  mutable std::mutex lock;
  CompiledTable allow;
  CompiledTable deny;
};

AccessControl::AccessControl(std::unique_ptr<Compiled> compiled) : compiled_(std::move(compiled)) {}

// Defined here because the unique_ptr member needs the complete Compiled type to destroy it.
AccessControl::~AccessControl() = default;

Result<std::unique_ptr<AccessControl>> AccessControl::compile(const GrantTableData& data) {
  auto allow = compile_table(data.allow);
  if (!allow) return Error{allow.error()};
  auto deny = compile_table(data.deny);
  if (!deny) return Error{deny.error()};
  auto compiled = std::make_unique<Compiled>();
  compiled->allow = std::move(*allow);
  compiled->deny = std::move(*deny);
  // The constructor is private, so make_unique could not call it.
  return std::unique_ptr<AccessControl>(new AccessControl(std::move(compiled)));
}

std::optional<std::vector<GrantRef>> AccessControl::resolve(const std::string& command,
                                                            const std::string& window_label,
                                                            const std::string& webview_label,
                                                            const Origin& origin) const {
  std::lock_guard guard(compiled_->lock);
  // A denial goes by origin alone: one matching entry refuses the command in every window and web
  // view, whatever the allow table says.
  if (auto denied = compiled_->deny.find(command); denied != compiled_->deny.end()) {
    for (const CompiledGrant& entry : denied->second) {
      if (entry.context_matches(origin)) return std::nullopt;
    }
  }
  const auto found = compiled_->allow.find(command);
  if (found == compiled_->allow.end()) return std::nullopt;
  std::vector<GrantRef> allowed;
  for (std::size_t i = 0; i < found->second.size(); ++i) {
    const CompiledGrant& grant = found->second[i];
    if (grant.context_matches(origin) && grant.labels_match(window_label, webview_label)) {
      // The reference is the grant's index in this command's allow list: if the first and third of
      // three grants match, the result holds 0 and 2.
      allowed.push_back(GrantRef{i});
    }
  }
  // An empty list is turned into nullopt, so a caller that gets a value has at least one grant.
  if (allowed.empty()) return std::nullopt;
  return allowed;
}

bool AccessControl::names_remote_site(const std::string& url) const {
  std::lock_guard guard(compiled_->lock);
  // Only the allow table is searched, so a match does not mean that a command would pass
  // resolve().
  for (const auto& [command, grants] : compiled_->allow) {
    for (const CompiledGrant& grant : grants) {
      if (!grant.local && grant.pattern->test(url)) return true;
    }
  }
  return false;
}

std::string acl_refusal(const std::string& command) {
  return "Command " + command + " not allowed by ACL";
}

}  // namespace bc
