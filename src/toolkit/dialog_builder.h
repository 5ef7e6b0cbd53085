// Builds a window's controls from its XML description in the skin.
//
// The description: a root element <Window> with the window's attributes (size, mininfo,
// maxinfo, caption, sizebox, roundcorner, bktrans, and for screen readers accname, the key of
// the window's name, and accrole: window, dialog or alertdialog); inside it <Font> entries (id,
// name, size, bold, underline, shared, default), <Include source="file.xml"/> (the children of
// that file's root element are read in its place, here or inside any control), and one root
// control whose elements nest as the controls do. Any control may carry accname, the key (in the
// program's language table) of the name a screen reader gives it in place of its text.
#pragma once

#include <memory>
#include <string>

namespace tinyxml2 {
class XMLElement;
}
class CControlUI;
class CPaintManagerUI;
class IDialogBuilderCallback;

class CDialogBuilder {
 public:
  // Reads the description file from the skin, applies the window's attributes and fonts to
  // manager, and returns the root control (owned by the caller, not yet attached). Null when
  // the file is missing, is not well-formed XML, or names an unknown element, attribute or a
  // bad value; GetError then says which and where.
  CControlUI* Create(const std::wstring& file, CPaintManagerUI* manager, IDialogBuilderCallback* callback = nullptr);
  // The same over description text instead of a file of the skin.
  CControlUI* CreateFromText(const std::string& xml, CPaintManagerUI* manager,
                             IDialogBuilderCallback* callback = nullptr);

  // Why the last Create failed; "" after a success.
  const std::wstring& GetError() const { return m_error; }

 private:
  bool ParseText(const std::string& xml, const std::wstring& origin, int depth);
  bool ReadWindowChildren(const tinyxml2::XMLElement& parent, const std::wstring& origin, int depth);
  bool ReadInclude(const tinyxml2::XMLElement& element, const std::wstring& origin, int depth, CControlUI* parent);
  bool ReadFont(const tinyxml2::XMLElement& element, const std::wstring& origin);
  bool ReadWindowAttributes(const tinyxml2::XMLElement& element, const std::wstring& origin);
  std::unique_ptr<CControlUI> ReadControl(const tinyxml2::XMLElement& element, const std::wstring& origin, int depth);
  bool ReadChildren(const tinyxml2::XMLElement& element, CControlUI& control, const std::wstring& origin, int depth);
  bool Fail(const std::wstring& origin, const tinyxml2::XMLElement* element, const std::wstring& what);

  CPaintManagerUI* m_manager = nullptr;
  IDialogBuilderCallback* m_callback = nullptr;
  std::unique_ptr<CControlUI> m_root;
  std::wstring m_error;
};
