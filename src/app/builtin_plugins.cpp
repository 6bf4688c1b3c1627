/*
 * Both factories build the same small plugin, which owns its name and page script and returns
 * copies of them; it overrides nothing else, so a command sent to it gets whatever the Plugin base
 * does.
 */
#include "app/builtin_plugins.hpp"

#include "bridge/script_assembly.hpp"

namespace bc {
namespace {

class NamedPlugin : public Plugin {
 public:
  NamedPlugin(std::string name, std::string script)
      : name_(std::move(name)), script_(std::move(script)) {}
  std::string name() const override { return name_; }
  std::string page_script() const override { return script_; }

 private:
  std::string name_;
  std::string script_;
};

}  // namespace

std::unique_ptr<Plugin> make_path_plugin() {
  return std::make_unique<NamedPlugin>("path", std::string(path_plugin_script()));
}

std::unique_ptr<Plugin> make_empty_plugin(std::string name) {
  return std::make_unique<NamedPlugin>(std::move(name), std::string());
}

}  // namespace bc
