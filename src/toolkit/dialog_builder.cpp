// Builds a window's controls from its XML description in the skin.
#include "toolkit/dialog_builder.h"

#include <functional>
#include <map>

#include <tinyxml2.h>

#include "toolkit/attribute_values.h"
#include "toolkit/combo.h"
#include "toolkit/container.h"
#include "toolkit/gif_anim.h"
#include "toolkit/label.h"
#include "toolkit/notify.h"
#include "toolkit/option.h"
#include "toolkit/paint_manager.h"
#include "toolkit/skin_archive.h"
#include "toolkit/slider.h"
#include "toolkit/tab_layout.h"
#include "util/string_utils.h"

namespace {

// Includes nest at most this deep, which also ends a file that includes itself.
constexpr int kMaxIncludeDepth = 8;

// Maps an element name, matched exactly and with case, to a function that makes a new control of
// that kind. The map is built on the first call and kept, so iterators from separate calls can be
// compared. Whoever calls an entry owns the control it returns.
const std::map<std::wstring, std::function<CControlUI*()>>& ControlKinds() {
  static const std::map<std::wstring, std::function<CControlUI*()>> kinds = {
      {L"Control", [] { return new CControlUI; }},
      {L"Container", [] { return new CContainerUI; }},
      {L"VerticalLayout", [] { return new CVerticalLayoutUI; }},
      {L"HorizontalLayout", [] { return new CHorizontalLayoutUI; }},
      {L"TabLayout", [] { return new CTabLayoutUI; }},
      {L"Label", [] { return new CLabelUI; }},
      {L"Text", [] { return new CTextUI; }},
      {L"Button", [] { return new CButtonUI; }},
      {L"Option", [] { return new COptionUI; }},
      {L"CheckBox", [] { return new CCheckBoxUI; }},
      {L"Slider", [] { return new CSliderUI; }},
      {L"Combo", [] { return new CComboUI; }},
      {L"ListLabelElement", [] { return new CListLabelElementUI; }},
      {L"GifAnim", [] { return new CGifAnimUI; }},
  };
  return kinds;
}

// tinyxml2 hands out UTF-8 text that lives only as long as its document, so names and values are
// copied into wide strings before use.
std::wstring Wide(const char* text) { return Utf8ToWideZ(text); }

}  // namespace

// Resets the state of the previous run, reads the file and lets ParseText walk it at depth 0. The
// walk leaves its result in m_root rather than returning it, because the root control may come
// from an included file several levels down. Window attributes and fonts reach manager while the
// walk runs, so those read before an error stay applied even though null is returned.
CControlUI* CDialogBuilder::Create(const std::wstring& file, CPaintManagerUI* manager,
                                   IDialogBuilderCallback* callback) {
  m_manager = manager;
  m_callback = callback;
  m_root.reset();
  m_error.clear();
  const auto bytes = CPaintManagerUI::GetResource().Read(file);
  if (!bytes) {
    m_error = L"the skin has no file " + file;
    return nullptr;
  }
  // The walk can fail after the root was built, for example on a second root control, so the
  // finished tree is destroyed here and not kept in the builder.
  if (!ParseText(*bytes, file, 0)) {
    m_root.reset();
    return nullptr;
  }
  // Well-formed text can still lack a control, for example a window that holds nothing but Font
  // entries.
  if (m_root == nullptr) {
    m_error = file + L": no root control";
    return nullptr;
  }
  return m_root.release();
}

// Runs the same walk as Create; "(text)" stands where a file name would in error messages.
// Includes inside the text are still read from the skin.
CControlUI* CDialogBuilder::CreateFromText(const std::string& xml, CPaintManagerUI* manager,
                                           IDialogBuilderCallback* callback) {
  m_manager = manager;
  m_callback = callback;
  m_root.reset();
  m_error.clear();
  if (!ParseText(xml, L"(text)", 0)) {
    m_root.reset();
    return nullptr;
  }
  if (m_root == nullptr) {
    m_error = L"(text): no root control";
    return nullptr;
  }
  return m_root.release();
}

bool CDialogBuilder::Fail(const std::wstring& origin, const tinyxml2::XMLElement* element, const std::wstring& what) {
  m_error = origin;
  if (element != nullptr)
    m_error += L" line " + std::to_wstring(element->GetLineNum()) + L" <" + Wide(element->Name()) + L">";
  m_error += L": " + what;
  return false;
}

// Handles the main description at depth 0 and files included at window level at greater depths. In
// an included file the root element may have any name and its attributes are not read; it merely
// wraps the children. The document dies on return, so nothing built here may keep pointers into
// it.
bool CDialogBuilder::ParseText(const std::string& xml, const std::wstring& origin, int depth) {
  tinyxml2::XMLDocument document;
  if (document.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS) {
    return Fail(origin, nullptr, L"not well-formed XML (" + Wide(document.ErrorStr()) + L")");
  }
  const tinyxml2::XMLElement* window = document.RootElement();
  if (window == nullptr) return Fail(origin, nullptr, L"no root element");
  if (depth == 0) {
    if (std::string(window->Name()) != "Window") return Fail(origin, window, L"the root element must be <Window>");
    if (!ReadWindowAttributes(*window, origin)) return false;
  }
  return ReadWindowChildren(*window, origin, depth);
}

bool CDialogBuilder::ReadWindowAttributes(const tinyxml2::XMLElement& element, const std::wstring& origin) {
  for (const tinyxml2::XMLAttribute* attribute = element.FirstAttribute(); attribute != nullptr;
       attribute = attribute->Next()) {
    const std::wstring name = Wide(attribute->Name());
    const std::wstring value = Wide(attribute->Value());
    // Stays false when the value does not parse, so each branch has to confirm its value before
    // the shared check at the end of the loop lets it pass.
    bool good = false;
    if (name == L"size" || name == L"mininfo" || name == L"maxinfo" || name == L"roundcorner") {
      if (const auto size = ParseSize(value)) {
        good = size->cx >= 0 && size->cy >= 0;
        if (name == L"size")
          m_manager->SetInitSize(size->cx, size->cy);
        else if (name == L"mininfo")
          m_manager->SetMinInfo(size->cx, size->cy);
        else if (name == L"maxinfo")
          m_manager->SetMaxInfo(size->cx, size->cy);
        else
          m_manager->SetRoundCorner(size->cx, size->cy);
      }
    } else if (name == L"caption" || name == L"sizebox") {
      if (const auto rect = ParseRect(value)) {
        good = true;
        if (name == L"caption")
          m_manager->SetCaptionRect(*rect);
        else
          m_manager->SetSizeBox(*rect);
      }
    } else if (name == L"accname") {
      good = true;
      m_manager->SetAccessibleNameKey(value);
    } else if (name == L"accrole") {
      good = value == L"window" || value == L"dialog" || value == L"alertdialog";
      m_manager->SetAccessibleRole(value == L"alertdialog" ? WindowAccessRole::kAlertDialog
                                   : value == L"dialog"    ? WindowAccessRole::kDialog
                                                           : WindowAccessRole::kWindow);
    } else if (name == L"bktrans") {
      if (const auto flag = ParseBool(value)) {
        good = true;
        m_manager->SetLayered(*flag);
      }
    } else {
      return Fail(origin, &element, L"unknown attribute " + name);
    }
    if (!good) return Fail(origin, &element, L"bad value \"" + value + L"\" of " + name);
  }
  return true;
}

bool CDialogBuilder::ReadWindowChildren(const tinyxml2::XMLElement& parent, const std::wstring& origin, int depth) {
  for (const tinyxml2::XMLElement* child = parent.FirstChildElement(); child != nullptr;
       child = child->NextSiblingElement()) {
    const std::string kind = child->Name();
    if (kind == "Font") {
      if (!ReadFont(*child, origin)) return false;
    } else if (kind == "Include") {
      if (!ReadInclude(*child, origin, depth, nullptr)) return false;
    } else {
      // m_root is shared by the main file and its window-level includes, so a root that came from
      // an include counts as well: another control element after that include is refused.
      if (m_root != nullptr) return Fail(origin, child, L"a window has one root control");
      m_root = ReadControl(*child, origin, depth);
      if (m_root == nullptr) return false;
    }
  }
  return true;
}

// A null parent means the include stands directly under the window, where fonts and the root
// control are allowed. Otherwise the file's top elements become children of parent, and a Font
// among them gets no special treatment.
bool CDialogBuilder::ReadInclude(const tinyxml2::XMLElement& element, const std::wstring& origin, int depth,
                                 CControlUI* parent) {
  const char* source = element.Attribute("source");
  if (source == nullptr || *source == '\0') return Fail(origin, &element, L"no source");
  // Checked before the file is read. The main file has depth 0, so a chain may reach a file at
  // depth 8, and an include inside that one fails because 8 + 1 exceeds the limit.
  if (depth + 1 > kMaxIncludeDepth) return Fail(origin, &element, L"includes nest too deep");
  const std::wstring file = Wide(source);
  const auto bytes = CPaintManagerUI::GetResource().Read(file);
  if (!bytes) return Fail(origin, &element, L"the skin has no file " + file);
  if (parent == nullptr) return ParseText(*bytes, file, depth + 1);
  tinyxml2::XMLDocument document;
  if (document.Parse(bytes->data(), bytes->size()) != tinyxml2::XML_SUCCESS) {
    return Fail(file, nullptr, L"not well-formed XML (" + Wide(document.ErrorStr()) + L")");
  }
  if (document.RootElement() == nullptr) return Fail(file, nullptr, L"no root element");
  // Passing file as the origin makes later errors name the included file, whose line numbers they
  // carry, and not the file that includes it.
  return ReadChildren(*document.RootElement(), *parent, file, depth + 1);
}

bool CDialogBuilder::ReadFont(const tinyxml2::XMLElement& element, const std::wstring& origin) {
  // Marks a missing id. Negative ids are refused below, so a value still under zero after the loop
  // means that the attribute was not given.
  int id = -1;
  FontEntry entry;
  bool isDefault = false;
  bool isShared = false;
  for (const tinyxml2::XMLAttribute* attribute = element.FirstAttribute(); attribute != nullptr;
       attribute = attribute->Next()) {
    const std::wstring name = Wide(attribute->Name());
    const std::wstring value = Wide(attribute->Value());
    bool good = true;
    if (name == L"name") {
      entry.face = value;
    } else if (name == L"id" || name == L"size") {
      const auto number = ParseInt(value);
      good = number.has_value() && *number >= 0;
      // The conditional picks the variable to assign to, so id and size share one parse and one
      // range check.
      if (good) (name == L"id" ? id : entry.size) = *number;
    } else if (name == L"bold" || name == L"underline" || name == L"shared" || name == L"default") {
      const auto flag = ParseBool(value);
      good = flag.has_value();
      // The empty branch keeps the others from dereferencing a flag that holds no value; the check
      // after the chain then reports the error.
      if (!good) {
      } else if (name == L"bold")
        entry.bold = *flag;
      else if (name == L"underline")
        entry.underline = *flag;
      else if (name == L"shared")
        isShared = *flag;
      else
        isDefault = *flag;
    } else {
      return Fail(origin, &element, L"unknown attribute " + name);
    }
    if (!good) return Fail(origin, &element, L"bad value \"" + value + L"\" of " + name);
  }
  if (id < 0) return Fail(origin, &element, L"no id");
  // Added once all attributes are read, because their order in the element is free. A font without
  // a name or size keeps the defaults of FontEntry: an empty face and 12 pixels.
  m_manager->GetFontTable().Add(id, entry, isDefault, isShared);
  return true;
}

// Makes the control, applies its attributes in document order and then reads its children, so a
// control has its attributes before it receives any child. Until it is returned, the unique_ptr
// owns it, and an error anywhere below destroys the partly built subtree on the way up.
std::unique_ptr<CControlUI> CDialogBuilder::ReadControl(const tinyxml2::XMLElement& element, const std::wstring& origin,
                                                        int depth) {
  const std::wstring kind = Wide(element.Name());
  std::unique_ptr<CControlUI> control;
  // Built-in kinds come first, so the callback is asked just for names not in the map and cannot
  // replace a built-in one. The control it returns is owned here from then on.
  if (const auto known = ControlKinds().find(kind); known != ControlKinds().end()) {
    control.reset(known->second());
  } else if (m_callback != nullptr) {
    control.reset(m_callback->CreateControl(kind.c_str()));
  }
  if (control == nullptr) {
    Fail(origin, &element, L"unknown control kind");
    return nullptr;
  }
  for (const tinyxml2::XMLAttribute* attribute = element.FirstAttribute(); attribute != nullptr;
       attribute = attribute->Next()) {
    const std::wstring name = Wide(attribute->Name());
    const std::wstring value = Wide(attribute->Value());
    if (!control->SetAttribute(name, value)) {
      Fail(origin, &element, L"unknown attribute or bad value: " + name + L"=\"" + value + L"\"");
      return nullptr;
    }
  }
  if (!ReadChildren(element, *control, origin, depth)) return nullptr;
  return control;
}

// Recurses with ReadControl: each child is complete, with its own subtree, before it is added to
// control. Elements from an include are added at the include's place, which keeps document order.
bool CDialogBuilder::ReadChildren(const tinyxml2::XMLElement& element, CControlUI& control, const std::wstring& origin,
                                  int depth) {
  for (const tinyxml2::XMLElement* child = element.FirstChildElement(); child != nullptr;
       child = child->NextSiblingElement()) {
    if (std::string(child->Name()) == "Include") {
      if (!ReadInclude(*child, origin, depth, &control)) return false;
      continue;
    }
    std::unique_ptr<CControlUI> item = ReadControl(*child, origin, depth);
    if (item == nullptr) return false;
    // Tested before the general container case, so that a combo box gets its check on the item
    // type whatever else it derives from.
    if (auto* combo = dynamic_cast<CComboUI*>(&control)) {
      auto* element = dynamic_cast<CListLabelElementUI*>(item.get());
      if (element == nullptr) return Fail(origin, child, L"a combo box holds only <ListLabelElement> items");
      // Ownership is given up only after the cast has succeeded; on the error path above, item
      // still deletes the rejected control.
      item.release();
      combo->Add(element);
    } else if (auto* container = dynamic_cast<CContainerUI*>(&control)) {
      container->Add(item.release());
    } else {
      return Fail(origin, child, L"<" + std::wstring(control.GetClass()) + L"> holds no controls");
    }
  }
  return true;
}
