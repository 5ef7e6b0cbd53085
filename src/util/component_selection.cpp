// The process-wide table of the components the user chose.
#include "util/component_selection.h"

#include <map>

namespace {

// Keeps the choices in one function-local static map, built on first use and shared by setter and
// lookup; looking up an unknown name adds no entry.
std::map<std::string, bool>& ComponentSelection() {
  static std::map<std::string, bool> selection;
  return selection;
}

}  // namespace

void SetComponentSelected(const std::string& name, bool selected) { ComponentSelection()[name] = selected; }

bool IsComponentSelected(const std::string& name) {
  const auto& selection = ComponentSelection();
  const auto entry = selection.find(name);
  return entry != selection.end() && entry->second;
}
