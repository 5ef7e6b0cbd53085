// The accessible objects of a skinned window and the WinEvents a screen reader listens to.
#include "toolkit/accessible.h"

#include <oleacc.h>

#include <memory>
#include <string>
#include <vector>

#include "toolkit/button.h"
#include "toolkit/color_markup.h"
#include "toolkit/combo.h"
#include "toolkit/container.h"
#include "toolkit/gif_anim.h"
#include "toolkit/label.h"
#include "toolkit/option.h"
#include "toolkit/paint_manager.h"
#include "toolkit/slider.h"

namespace {

// What an object stands for: the window's client area, one control, the item list of a combo box,
// or one item of that list (items are plain child numbers of the list, never objects).
enum class NodeKind { kWindow, kControl, kList, kItem };

// The control pointer is borrowed from the live tree, so a Target is good for one call and is
// never stored in a node. It is null just for kWindow, and item stays -1 unless the kind is kItem.
// A default Target therefore means the window itself.
struct Target {
  NodeKind kind = NodeKind::kWindow;
  CControlUI* control = nullptr;  // the control, or the combo box of a list or item
  int item = -1;                  // the item's index
};

// The control numbered id in the tree of root; null when it is gone.
CControlUI* FindById(CControlUI* root, LONG id) {
  if (root == nullptr) return nullptr;
  if (root->GetAccessibleId() == id) return root;
  if (auto* container = dynamic_cast<CContainerUI*>(root)) {
    for (int i = 0; i < container->GetCount(); ++i) {
      if (CControlUI* found = FindById(container->GetItemAt(i), id)) return found;
    }
  }
  return nullptr;
}

// The controls a reader sees in the subtree of control, in the skin's order. With self shown, the
// control's own visibility flag is not asked (it is about to change).
void CollectAccessible(CControlUI* control, std::vector<CControlUI*>& out, bool selfShown = false) {
  // A hidden container ends the walk here, so nothing below it is collected even if its children
  // are flagged visible.
  if (control == nullptr || (!selfShown && !control->IsVisible())) return;
  if (auto* container = dynamic_cast<CContainerUI*>(control)) {
    // selfShown is not passed down: it stands in for the flag of the topmost control alone, and
    // each descendant still answers for itself.
    for (int i = 0; i < container->GetCount(); ++i) CollectAccessible(container->GetItemAt(i), out);
    return;
  }
  if (IsAccessible(*control)) out.push_back(control);
}

std::wstring SkinText(const std::wstring& key) { return CPaintManagerUI::GetSkinText(key); }

// A control's text as a reader hears it: without the colour markup.
std::wstring PlainText(const CControlUI& control) {
  const std::wstring text = control.GetText();
  const auto* label = dynamic_cast<const CLabelUI*>(&control);
  // Text of a label without markup is returned as it stands, so characters that merely look like
  // markup are kept.
  if (label == nullptr || !label->ShowsMarkup()) return text;
  std::wstring plain;
  // The runs are joined in order with nothing between them, which gives back the text with the
  // colours dropped.
  for (const TextRun& run : ParseColorMarkup(text, 0)) plain += run.text;
  return plain;
}

// A plain button counts as a link when it shows the hand cursor. Options and combo boxes are ruled
// out first, so a hand cursor on one of those does not change its role, action or state.
bool IsLink(const CControlUI& control) {
  return dynamic_cast<const CButtonUI*>(&control) != nullptr && dynamic_cast<const COptionUI*>(&control) == nullptr &&
         dynamic_cast<const CComboUI*>(&control) == nullptr && control.HasHandCursor();
}

// A label the skin names is a read-only field: the name says what it holds, its text is the value.
bool IsNamedField(const CControlUI& control) {
  return dynamic_cast<const CLabelUI*>(&control) != nullptr && dynamic_cast<const CButtonUI*>(&control) == nullptr &&
         !control.GetAccessibleNameKey().empty();
}

// The order of the tests matters, because dynamic_cast also matches derived classes: the narrower
// kinds must be asked before the broader ones. With the button test first, a combo box that
// derives from a button would be announced as a push button. What matches nothing is a graphic.
LONG ControlRole(const CControlUI& control) {
  if (dynamic_cast<const CCheckBoxUI*>(&control) != nullptr) return ROLE_SYSTEM_CHECKBUTTON;
  if (dynamic_cast<const COptionUI*>(&control) != nullptr) return ROLE_SYSTEM_RADIOBUTTON;
  if (dynamic_cast<const CComboUI*>(&control) != nullptr) return ROLE_SYSTEM_COMBOBOX;
  if (dynamic_cast<const CButtonUI*>(&control) != nullptr) return IsLink(control) ? ROLE_SYSTEM_LINK : ROLE_SYSTEM_PUSHBUTTON;
  if (dynamic_cast<const CSliderUI*>(&control) != nullptr) return ROLE_SYSTEM_PROGRESSBAR;
  if (dynamic_cast<const CLabelUI*>(&control) != nullptr) return IsNamedField(control) ? ROLE_SYSTEM_TEXT : ROLE_SYSTEM_STATICTEXT;
  if (dynamic_cast<const CGifAnimUI*>(&control) != nullptr) return ROLE_SYSTEM_ANIMATION;
  return ROLE_SYSTEM_GRAPHIC;
}

std::wstring ControlName(const CControlUI& control) {
  // A name key wins over the control's text. For a label or combo box the text is then not lost:
  // ControlValue gives it as the value.
  if (!control.GetAccessibleNameKey().empty()) return SkinText(control.GetAccessibleNameKey());
  return PlainText(control);
}

// The value, or false when the control has none.
bool ControlValue(const CControlUI& control, std::wstring& value) {
  if (const auto* bar = dynamic_cast<const CSliderUI*>(&control)) {
    // The slider's number is used as it is, with a percent sign appended and no scaling to a
    // range.
    value = std::to_wstring(bar->GetValue()) + L"%";
    return true;
  }
  // The same two cases are tested in RaiseTextChange to pick the event. Change both together, or
  // readers are told of a name change when the value changed.
  if (dynamic_cast<const CComboUI*>(&control) != nullptr || IsNamedField(control)) {
    value = PlainText(control);
    return true;
  }
  return false;
}

const wchar_t* ControlAction(const CControlUI& control) {
  // The action says what a click would do next, so a ticked box offers "Uncheck" and an empty one
  // "Check". The check box is tested ahead of the option, whose action does not depend on its
  // state.
  if (const auto* box = dynamic_cast<const CCheckBoxUI*>(&control)) return box->IsSelected() ? kActionUncheck : kActionCheck;
  if (dynamic_cast<const COptionUI*>(&control) != nullptr) return kActionCheck;
  if (dynamic_cast<const CComboUI*>(&control) != nullptr) return kActionOpen;
  if (dynamic_cast<const CButtonUI*>(&control) != nullptr) return IsLink(control) ? kActionJump : kActionPress;
  // Null means that there is nothing to do, and get_accDefaultAction and accDoDefaultAction turn
  // it into DISP_E_MEMBERNOTFOUND.
  return nullptr;
}

bool WindowHasFocus(const CPaintManagerUI& manager) {
  // GetFocus returns null when no window of the calling thread has the focus. Without the first
  // test, a manager with no window would then compare null with null and seem focused. The answer
  // holds for the calling thread only, so this must run on the window's thread.
  return manager.GetPaintWindow() != nullptr && ::GetFocus() == manager.GetPaintWindow();
}

LONG ControlState(CPaintManagerUI& manager, const CControlUI& control) {
  LONG state = 0;
  const bool shown = control.IsShown();
  if (!shown) state |= STATE_SYSTEM_INVISIBLE;
  if (!control.IsEnabled()) state |= STATE_SYSTEM_UNAVAILABLE;
  // Focusable asks for the same three things as accSelect does before it moves the focus, so a
  // reader is not offered a focus that would be refused.
  if (control.IsActivatable() && control.IsEnabled() && shown) state |= STATE_SYSTEM_FOCUSABLE;
  // The manager remembers its focused control even while another window is active, so both tests
  // are needed before the control may claim the real focus.
  if (manager.GetFocus() == &control && WindowHasFocus(manager)) state |= STATE_SYSTEM_FOCUSED;
  if (const auto* option = dynamic_cast<const COptionUI*>(&control); option != nullptr && option->IsSelected()) {
    state |= STATE_SYSTEM_CHECKED;
  }
  if (control.IsHot()) state |= STATE_SYSTEM_HOTTRACKED;
  if (control.IsPushed()) state |= STATE_SYSTEM_PRESSED;
  if (IsLink(control)) state |= STATE_SYSTEM_LINKED;
  if (IsNamedField(control)) state |= STATE_SYSTEM_READONLY;
  if (const auto* combo = dynamic_cast<const CComboUI*>(&control)) {
    // The drop state is reported as exactly one of expanded or collapsed.
    state |= STATE_SYSTEM_HASPOPUP | (combo->IsDropped() ? STATE_SYSTEM_EXPANDED : STATE_SYSTEM_COLLAPSED);
  }
  return state;
}

VARIANT SelfChild() {
  VARIANT self;
  VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  return self;
}

// The caller owns the string and frees it. The explicit length keeps embedded null characters, and
// an empty text still gives a valid empty BSTR with S_OK, so a null result can only mean that the
// allocation failed.
HRESULT ReturnText(const std::wstring& text, BSTR* out) {
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// The object of one node. It names its control by number through the manager's link, so it never
// reaches a control that has gone: a reader that holds it past the window's end, or past the page
// its control was on, gets CO_E_OBJNOTCONNECTED. It answers on the window's thread only.
class CAccessibleNode final : public IAccessible, public IEnumVARIANT {
 public:
  // A new node starts with one reference, which belongs to whoever creates it. The thread is fixed
  // here and copied to each node made from this one, so a whole family of nodes answers on the
  // same thread.
  CAccessibleNode(std::shared_ptr<CPaintManagerUI*> link, DWORD thread, NodeKind kind, LONG controlId)
      : m_link(std::move(link)), m_thread(thread), m_kind(kind), m_controlId(controlId) {}

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    // Both bases bring their own IUnknown, so the cast has to name one of them. IUnknown always
    // goes through IAccessible, because COM compares IUnknown pointers to tell whether two
    // interfaces belong to the same object.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == __uuidof(IAccessible)) {
      *object = static_cast<IAccessible*>(this);
    } else if (riid == __uuidof(IEnumVARIANT)) {
      *object = static_cast<IEnumVARIANT*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is copied first, since the member can't be read once the node has deleted itself.
    const ULONG refs = --m_refs;
    if (refs == 0) delete this;
    return refs;
  }

  // IDispatch: readers call the interface itself; there is no type information to dispatch by.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  // IAccessible
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
    if (parent == nullptr) return E_POINTER;
    *parent = nullptr;
    Target self;
    // Most calls clear their outputs and then resolve the child, so a failure leaves nothing half
    // filled. Resolving also proves that the window is still there, and nothing may use Manager()
    // before that.
    if (const HRESULT hr = Resolve(SelfChild(), self); FAILED(hr)) return hr;
    if (m_kind == NodeKind::kWindow) {
      // Above the client area stands the system's own object for the window frame, which links
      // this tree to the rest of the desktop.
      return CreateStdAccessibleObject(Manager()->GetPaintWindow(), OBJID_WINDOW, IID_IDispatch,
                                       reinterpret_cast<void**>(parent));
    }
    *parent = m_kind == NodeKind::kList ? MakeNode(NodeKind::kControl, m_controlId) : MakeNode(NodeKind::kWindow, 0);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    Target self;
    if (const HRESULT hr = Resolve(SelfChild(), self); FAILED(hr)) return hr;
    *count = static_cast<LONG>(Children(self).size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    Target target;
    if (const HRESULT hr = Resolve(child, target); FAILED(hr)) return hr;
    // An item has no object. S_FALSE with a null pointer tells the reader to keep using its own
    // object together with the child number.
    if (target.kind == NodeKind::kItem) return S_FALSE;
    *object = MakeNode(target.kind, target.control != nullptr ? target.control->GetAccessibleId() : 0);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
    if (name == nullptr) return E_POINTER;
    *name = nullptr;
    Target target;
    if (const HRESULT hr = Resolve(child, target); FAILED(hr)) return hr;
    return ReturnText(Name(target), name);
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
    if (value == nullptr) return E_POINTER;
    *value = nullptr;
    Target target;
    if (const HRESULT hr = Resolve(child, target); FAILED(hr)) return hr;
    std::wstring text;
    // The window, lists and items have no value. The kind is tested first because target.control
    // is null for the window.
    if (target.kind != NodeKind::kControl || !ControlValue(*target.control, text)) return DISP_E_MEMBERNOTFOUND;
    return ReturnText(text, value);
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override {
    if (description == nullptr) return E_POINTER;
    *description = nullptr;
    Target target;
    if (const HRESULT hr = Resolve(child, target); FAILED(hr)) return hr;
    const std::wstring text = Description(target);
    // S_FALSE with a null string says there is no description, which differs from an empty one.
    return text.empty() ? S_FALSE : ReturnText(text, description);
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
    if (role == nullptr) return E_POINTER;
    VariantInit(role);
    Target target;
    if (const HRESULT hr = Resolve(child, target); FAILED(hr)) return hr;
    role->vt = VT_I4;
    role->lVal = Role(target);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
    if (state == nullptr) return E_POINTER;
    VariantInit(state);
    Target target;
    if (const HRESULT hr = Resolve(child, target); FAILED(hr)) return hr;
    state->vt = VT_I4;
    state->lVal = State(target);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT, BSTR* help) override {
    if (help == nullptr) return E_POINTER;
    *help = nullptr;
    return DISP_E_MEMBERNOTFOUND;
  }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT, LONG* topic) override {
    if (file == nullptr || topic == nullptr) return E_POINTER;
    *file = nullptr;
    *topic = 0;
    return DISP_E_MEMBERNOTFOUND;
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT, BSTR* shortcut) override {
    if (shortcut == nullptr) return E_POINTER;
    *shortcut = nullptr;
    return DISP_E_MEMBERNOTFOUND;
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override {
    if (focus == nullptr) return E_POINTER;
    VariantInit(focus);
    Target self;
    if (const HRESULT hr = Resolve(SelfChild(), self); FAILED(hr)) return hr;
    CPaintManagerUI* manager = Manager();
    // Just the window's node knows the focus. A control or list node answers S_FALSE, as does a
    // window that doesn't hold the keyboard focus.
    if (m_kind != NodeKind::kWindow || !WindowHasFocus(*manager)) return S_FALSE;
    CControlUI* control = manager->GetFocus();
    // A focused control that is hidden or that readers don't see can't be handed out, so the
    // window then reports itself as the focus.
    if (control != nullptr && control->IsShown() && IsAccessible(*control)) {
      focus->vt = VT_DISPATCH;
      focus->pdispVal = MakeNode(NodeKind::kControl, control->GetAccessibleId());
    } else {
      focus->vt = VT_I4;
      focus->lVal = CHILDID_SELF;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override {
    if (selection == nullptr) return E_POINTER;
    VariantInit(selection);
    Target self;
    if (const HRESULT hr = Resolve(SelfChild(), self); FAILED(hr)) return hr;
    if (m_kind != NodeKind::kList) return S_FALSE;
    const int chosen = static_cast<CComboUI*>(self.control)->GetCurSel();
    if (chosen < 0) return S_FALSE;
    selection->vt = VT_I4;
    // Child numbers start at 1 because 0 is CHILDID_SELF: the item with index 2 is reported as 3.
    selection->lVal = chosen + 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
    if (action == nullptr) return E_POINTER;
    *action = nullptr;
    Target target;
    if (const HRESULT hr = Resolve(child, target); FAILED(hr)) return hr;
    const wchar_t* name = Action(target);
    return name != nullptr ? ReturnText(name, action) : DISP_E_MEMBERNOTFOUND;
  }
  HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) override {
    Target target;
    if (const HRESULT hr = Resolve(child, target); FAILED(hr)) return hr;
    // Any set of flags that includes SELFLAG_TAKESELECTION chooses the item, as a posted click. A
    // control takes the focus only when SELFLAG_TAKEFOCUS is the sole flag, so both flags together
    // on a control give E_INVALIDARG.
    if (target.kind == NodeKind::kItem && (flags & SELFLAG_TAKESELECTION) != 0) return PostAction(target);
    if (target.kind == NodeKind::kControl && flags == SELFLAG_TAKEFOCUS && target.control->IsActivatable() &&
        target.control->IsEnabled() && target.control->IsShown()) {
      // Unlike an action, the focus change is made inside the reader's call and not posted.
      Manager()->SetFocus(target.control, true);
      return S_OK;
    }
    return E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height, VARIANT child) override {
    if (left == nullptr || top == nullptr || width == nullptr || height == nullptr) return E_POINTER;
    *left = *top = *width = *height = 0;
    Target target;
    if (const HRESULT hr = Resolve(child, target); FAILED(hr)) return hr;
    HWND window = Manager()->GetPaintWindow();
    RECT rect{};
    if (target.kind == NodeKind::kWindow)
      GetClientRect(window, &rect);
    else
      rect = target.control->GetPos();  // items are drawn by the drop list: they report the box
    // The rectangle is handed over as two points, its corners, and a null target window means
    // screen coordinates. Width and height must be taken after this, since the corners may be
    // swapped when the window is mirrored.
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    *left = rect.left;
    *top = rect.top;
    *width = rect.right - rect.left;
    *height = rect.bottom - rect.top;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* end) override {
    if (end == nullptr) return E_POINTER;
    VariantInit(end);
    Target from;
    if (const HRESULT hr = Resolve(start, from); FAILED(hr)) return hr;
    // Tells whether the move starts from this node or from one of its children, which decides
    // whose list of siblings is searched below.
    const bool fromSelf = start.vt == VT_I4 && start.lVal == CHILDID_SELF;
    std::vector<Target> line;
    int index = -1;
    if (direction == NAVDIR_FIRSTCHILD || direction == NAVDIR_LASTCHILD) {
      // A first or last child can be asked of the node itself only. To go into a combo box's list,
      // a reader needs the combo's own object.
      if (!fromSelf) return E_INVALIDARG;
      line = Children(from);
      index = line.empty() ? -1 : direction == NAVDIR_FIRSTCHILD ? 0 : static_cast<int>(line.size()) - 1;
    } else if (direction == NAVDIR_NEXT || direction == NAVDIR_PREVIOUS) {
      Target parent;
      if (!fromSelf) {
        // For a child start, the siblings are this node's own children, so the node is the parent.
        // Resolve has just succeeded for the same node in this call.
        Resolve(SelfChild(), parent);
      } else if (m_kind == NodeKind::kControl) {
        parent = Target{NodeKind::kWindow, nullptr, -1};
      } else if (m_kind == NodeKind::kList) {
        parent = Target{NodeKind::kControl, from.control, -1};
      } else {
        // A window has no siblings here, so next and previous end at once.
        return S_FALSE;
      }
      line = Children(parent);
      for (size_t i = 0; i < line.size(); ++i) {
        if (line[i].kind == from.kind && line[i].control == from.control && line[i].item == from.item) {
          // The neighbour's index may fall outside the list. Of three siblings, previous from 0
          // gives -1 and next from 2 gives 3, and the range test below turns both into S_FALSE. A
          // hidden start control is not in the list, so index keeps its -1.
          index = static_cast<int>(i) + (direction == NAVDIR_NEXT ? 1 : -1);
        }
      }
    } else {
      return E_NOTIMPL;
    }
    if (index < 0 || index >= static_cast<int>(line.size())) return S_FALSE;
    *end = ToVariant(line[index]);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* hit) override {
    if (hit == nullptr) return E_POINTER;
    VariantInit(hit);
    Target self;
    if (const HRESULT hr = Resolve(SelfChild(), self); FAILED(hr)) return hr;
    POINT point{x, y};
    HWND window = Manager()->GetPaintWindow();
    ScreenToClient(window, &point);
    RECT area{};
    if (m_kind == NodeKind::kWindow)
      GetClientRect(window, &area);
    else
      area = self.control->GetPos();
    if (!PtInRect(&area, point)) return S_FALSE;
    // Only the window looks among its children. A combo box has its list as a child, but that list
    // reports the box's own rectangle, so the point already belongs to the node itself.
    const std::vector<Target> children = m_kind == NodeKind::kWindow ? Children(self) : std::vector<Target>();
    // Later controls are painted over earlier ones.
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
      if (PtInRect(&child->control->GetPos(), point)) {
        *hit = ToVariant(*child);
        return S_OK;
      }
    }
    hit->vt = VT_I4;
    hit->lVal = CHILDID_SELF;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
    Target target;
    if (const HRESULT hr = Resolve(child, target); FAILED(hr)) return hr;
    // The window and lists have no action and stop here. PostAction relies on this, because it
    // uses target.control, which is null for the window.
    if (Action(target) == nullptr) return DISP_E_MEMBERNOTFOUND;
    return PostAction(target);
  }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

  // IEnumVARIANT: the children as they are at each call, from the enumerator's position.
  HRESULT STDMETHODCALLTYPE Next(ULONG count, VARIANT* items, ULONG* fetched) override {
    if (fetched != nullptr) *fetched = 0;
    if (items == nullptr) return E_POINTER;
    Target self;
    if (const HRESULT hr = Resolve(SelfChild(), self); FAILED(hr)) return hr;
    const std::vector<Target> children = Children(self);
    ULONG done = 0;
    // With five children, the cursor at 3 and a count of 4, two items are written, the cursor ends
    // at 5 and the result is S_FALSE. If controls have gone since the last call and the cursor is
    // past the end, nothing is written. Object entries carry a reference that the caller must
    // release.
    for (; done < count && m_cursor < children.size(); ++done, ++m_cursor) items[done] = ToVariant(children[m_cursor]);
    if (fetched != nullptr) *fetched = done;
    return done == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    Target self;
    if (const HRESULT hr = Resolve(SelfChild(), self); FAILED(hr)) return hr;
    const size_t size = Children(self).size();
    m_cursor += count;
    // Landing exactly on the end still counts as a full skip. With five children, a cursor at 3
    // and a count of 4, the sum 7 is cut back to 5 and the caller gets S_FALSE.
    if (m_cursor <= size) return S_OK;
    m_cursor = size;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    m_cursor = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** copy) override {
    if (copy == nullptr) return E_POINTER;
    auto* node = new CAccessibleNode(m_link, m_thread, m_kind, m_controlId);
    // The copy starts at the same position and moves on its own from there.
    node->m_cursor = m_cursor;
    *copy = static_cast<IEnumVARIANT*>(node);
    return S_OK;
  }

 private:
  // Private, so a node can't live on the stack or be deleted from outside: Release is the one way
  // to end it.
  ~CAccessibleNode() = default;

  // Null once the manager has cleared the link, so the result may be used only after Resolve has
  // succeeded in the same call.
  CPaintManagerUI* Manager() const { return *m_link; }

  // The new node's first reference passes to the caller. The link and thread are shared, so a
  // child loses its connection at the same moment as its parent.
  IDispatch* MakeNode(NodeKind kind, LONG controlId) const {
    return static_cast<IAccessible*>(new CAccessibleNode(m_link, m_thread, kind, controlId));
  }

  // Takes children only, never a window target, whose control is null. An item becomes its number
  // and anything else a new object, which the receiver of the VARIANT must clear.
  VARIANT ToVariant(const Target& target) const {
    VARIANT value;
    VariantInit(&value);
    if (target.kind == NodeKind::kItem) {
      value.vt = VT_I4;
      value.lVal = target.item + 1;
    } else {
      value.vt = VT_DISPATCH;
      value.pdispVal = MakeNode(target.kind, target.control->GetAccessibleId());
    }
    return value;
  }

  // What child names, seen from this node: CHILDID_SELF is the node itself; the window's children
  // are its controls by number, a combo box's one child (1) is its list, a list's are its items.
  HRESULT Resolve(const VARIANT& child, Target& target) const {
    CPaintManagerUI* manager = Manager();
    if (manager == nullptr || manager->GetPaintWindow() == nullptr) return CO_E_OBJNOTCONNECTED;
    // The control tree is not locked, so a call from another thread is turned away before the tree
    // is walked.
    if (GetCurrentThreadId() != m_thread) return RPC_E_WRONG_THREAD;
    if (child.vt != VT_I4) return E_INVALIDARG;
    CControlUI* root = manager->GetRoot();
    Target self{m_kind, nullptr, -1};
    if (m_kind != NodeKind::kWindow) {
      // The number is looked up afresh at each call instead of keeping a pointer, so a control
      // deleted in the meantime is simply not found.
      self.control = FindById(root, m_controlId);
      // A control can also drop out of readers' sight while it lives, for instance an unnamed
      // plain label whose text becomes empty. Its nodes then answer as disconnected.
      if (self.control == nullptr || !IsAccessible(*self.control)) return CO_E_OBJNOTCONNECTED;
      // This makes the static_cast to CComboUI correct wherever a list or item target is used
      // later.
      if (m_kind == NodeKind::kList && dynamic_cast<CComboUI*>(self.control) == nullptr) return CO_E_OBJNOTCONNECTED;
    }
    if (child.lVal == CHILDID_SELF) {
      target = self;
      return S_OK;
    }
    if (m_kind == NodeKind::kWindow) {
      // The window's children go by control number, not by position, and these are the numbers the
      // WinEvents carry. Hidden controls resolve too, so a reader can still ask about one after
      // its hide event, although Children leaves it out.
      CControlUI* control = FindById(root, child.lVal);
      if (control == nullptr || !IsAccessible(*control) || dynamic_cast<CContainerUI*>(control) != nullptr) {
        return E_INVALIDARG;
      }
      target = Target{NodeKind::kControl, control, -1};
      return S_OK;
    }
    if (m_kind == NodeKind::kControl && child.lVal == 1 && dynamic_cast<CComboUI*>(self.control) != nullptr) {
      target = Target{NodeKind::kList, self.control, -1};
      return S_OK;
    }
    // With three items, the numbers 1 to 3 are taken and become the indexes 0 to 2. The count is
    // read at each call, so a number from a longer, earlier list is refused.
    if (m_kind == NodeKind::kList && child.lVal >= 1 &&
        child.lVal <= static_cast<CComboUI*>(self.control)->GetCount()) {
      target = Target{NodeKind::kItem, self.control, static_cast<int>(child.lVal) - 1};
      return S_OK;
    }
    return E_INVALIDARG;
  }

  // Expects a target that Resolve has just filled, or one built from it. A control that is not a
  // combo box falls through all branches and has no children. The list is offered whether or not
  // it is dropped.
  std::vector<Target> Children(const Target& target) const {
    std::vector<Target> children;
    if (target.kind == NodeKind::kWindow) {
      std::vector<CControlUI*> controls;
      CollectAccessible(Manager()->GetRoot(), controls);
      for (CControlUI* control : controls) children.push_back(Target{NodeKind::kControl, control, -1});
    } else if (target.kind == NodeKind::kControl && dynamic_cast<CComboUI*>(target.control) != nullptr) {
      children.push_back(Target{NodeKind::kList, target.control, -1});
    } else if (target.kind == NodeKind::kList) {
      const int count = static_cast<CComboUI*>(target.control)->GetCount();
      for (int i = 0; i < count; ++i) children.push_back(Target{NodeKind::kItem, target.control, i});
    }
    return children;
  }

  std::wstring Name(const Target& target) const {
    CPaintManagerUI* manager = Manager();
    switch (target.kind) {
      case NodeKind::kWindow: {
        if (!manager->GetAccessibleNameKey().empty()) return SkinText(manager->GetAccessibleNameKey());
        // The title is cut to 255 characters plus the terminator. The zeroed buffer makes a failed
        // call read as an empty name.
        wchar_t title[256] = {};
        GetWindowTextW(manager->GetPaintWindow(), title, static_cast<int>(std::size(title)));
        return title;
      }
      case NodeKind::kControl:
      // The list shares its combo box's name, so a reader hears which field the items belong to.
      case NodeKind::kList:
        return ControlName(*target.control);
      case NodeKind::kItem:
        return static_cast<CComboUI*>(target.control)->GetItemAt(target.item)->GetText();
    }
    return std::wstring();
  }

  // A control's tooltip; for a dialog, its texts, so that a reader announcing it reads them.
  std::wstring Description(const Target& target) const {
    if (target.kind == NodeKind::kControl) return target.control->GetToolTip();
    if (target.kind != NodeKind::kWindow || Manager()->GetAccessibleRole() == WindowAccessRole::kWindow) return {};
    const std::wstring name = Name(target);
    std::wstring text;
    for (const Target& child : Children(target)) {
      if (ControlRole(*child.control) != ROLE_SYSTEM_STATICTEXT) continue;
      const std::wstring line = PlainText(*child.control);
      // A text equal to the dialog's name is left out, since the reader already says it as the
      // name.
      if (line == name) continue;
      text += line;
    }
    return text;
  }

  LONG Role(const Target& target) const {
    switch (target.kind) {
      case NodeKind::kWindow:
        return Manager()->GetAccessibleRole() == WindowAccessRole::kWindow ? ROLE_SYSTEM_CLIENT : ROLE_SYSTEM_DIALOG;
      case NodeKind::kControl:
        return ControlRole(*target.control);
      case NodeKind::kList:
        return ROLE_SYSTEM_LIST;
      case NodeKind::kItem:
        return ROLE_SYSTEM_LISTITEM;
    }
    return ROLE_SYSTEM_CLIENT;
  }

  LONG State(const Target& target) const {
    CPaintManagerUI& manager = *Manager();
    switch (target.kind) {
      case NodeKind::kWindow: {
        LONG state = STATE_SYSTEM_FOCUSABLE;
        if (!IsWindowVisible(manager.GetPaintWindow())) state |= STATE_SYSTEM_INVISIBLE;
        // While a control holds the focus, ControlState reports it there. The window claims it
        // only when there is no such control, so the two don't both say focused.
        if (WindowHasFocus(manager) && manager.GetFocus() == nullptr) state |= STATE_SYSTEM_FOCUSED;
        return state;
      }
      case NodeKind::kControl:
        return ControlState(manager, *target.control);
      case NodeKind::kList: {
        const auto* combo = static_cast<const CComboUI*>(target.control);
        return combo->IsShown() ? 0 : STATE_SYSTEM_INVISIBLE;
      }
      case NodeKind::kItem: {
        const auto* combo = static_cast<const CComboUI*>(target.control);
        LONG state = STATE_SYSTEM_SELECTABLE;
        if (combo->GetCurSel() == target.item) state |= STATE_SYSTEM_SELECTED;
        // An item counts as invisible when its combo box is hidden. A closed drop list alone does
        // not make it so.
        if (!combo->IsShown()) state |= STATE_SYSTEM_INVISIBLE;
        if (!combo->IsEnabled()) state |= STATE_SYSTEM_UNAVAILABLE;
        return state;
      }
    }
    return 0;
  }

  const wchar_t* Action(const Target& target) const {
    if (target.kind == NodeKind::kControl) return ControlAction(*target.control);
    if (target.kind == NodeKind::kItem) return kActionSelect;
    return nullptr;
  }

  // A click from the window's own loop, as the mouse gives one; refused for what a user could not
  // click now.
  HRESULT PostAction(const Target& target) const {
    if (!target.control->IsShown() || !target.control->IsEnabled()) return DISP_E_MEMBERNOTFOUND;
    // The +1 keeps 0 free to mean the control itself. Item 0 travels as 1, and RunAccessibleAction
    // takes the 1 off again.
    const LPARAM item = target.kind == NodeKind::kItem ? target.item + 1 : 0;
    if (!::PostMessageW(Manager()->GetPaintWindow(), AccessibleActionMessage(), target.control->GetAccessibleId(),
                        item)) {
      return HRESULT_FROM_WIN32(GetLastError());
    }
    // S_OK means that the click is queued, not that it has been carried out.
    return S_OK;
  }

  // Starts at 1 for the creator. A plain counter is used, so references are to be taken and
  // dropped on one thread.
  ULONG m_refs = 1;
  // Shares the slot that holds the manager's pointer, not the manager: a node keeps the slot
  // alive, while the pointer in it can become null.
  const std::shared_ptr<CPaintManagerUI*> m_link;
  const DWORD m_thread;
  const NodeKind m_kind;
  // 0 for the window, and the combo box's number for a list.
  const LONG m_controlId;
  size_t m_cursor = 0;
};

// The window of a control a reader is to hear about; null when readers need not be told.
HWND EventWindow(const CControlUI* control) {
  // Callers test the returned window before they touch the control, so a null control is covered
  // by this one check.
  if (control == nullptr || control->GetManager() == nullptr) return nullptr;
  HWND window = control->GetManager()->GetPaintWindow();
  return window != nullptr && IsWindowVisible(window) ? window : nullptr;
}

}  // namespace

bool IsAccessible(const CControlUI& control) {
  // A layout is refused before anything else, so giving it a name key does not make it visible to
  // readers. What counts after that is a name, an action, a slider's value or a label's text.
  if (dynamic_cast<const CContainerUI*>(&control) != nullptr) return false;
  if (!control.GetAccessibleNameKey().empty() || control.IsActivatable()) return true;
  if (dynamic_cast<const CSliderUI*>(&control) != nullptr) return true;
  return dynamic_cast<const CLabelUI*>(&control) != nullptr && !control.GetText().empty();
}

namespace {

// Hands a new node over as the answer to WM_GETOBJECT for a client area.
bool AnswerWithNode(CPaintManagerUI& manager, NodeKind kind, LONG controlId, WPARAM wParam, LPARAM lParam,
                    LRESULT& result) {
  // Only the low 32 bits of lParam hold the object id. OBJID_CLIENT is -4, so an lParam of
  // 0x00000000FFFFFFFC is cut to 0xFFFFFFFC and reads as -4. Compared at 64 bits, it would not
  // match.
  if (static_cast<LONG>(static_cast<DWORD>(lParam)) != OBJID_CLIENT || manager.GetPaintWindow() == nullptr) {
    return false;
  }
  // The calling thread becomes the node's only valid thread, so this must run in the window's own
  // message handling.
  IAccessible* node = new CAccessibleNode(manager.GetAccessibleLink(), GetCurrentThreadId(), kind, controlId);
  const LRESULT answer = LresultFromObject(__uuidof(IAccessible), wParam, node);
  // LresultFromObject takes the references it needs, so the creator's is dropped here. If the call
  // failed, this deletes the node.
  node->Release();
  if (FAILED(static_cast<HRESULT>(answer))) return false;
  result = answer;
  return true;
}

}  // namespace

bool AnswerGetObject(CPaintManagerUI& manager, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  return AnswerWithNode(manager, NodeKind::kWindow, 0, wParam, lParam, result);
}

bool AnswerDropListObject(CComboUI& combo, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  // The list node works through the window of the combo's manager, not the drop list's window. A
  // combo box without a manager has nothing to link to, and the answer is left to the system.
  return combo.GetManager() != nullptr &&
         AnswerWithNode(*combo.GetManager(), NodeKind::kList, combo.GetAccessibleId(), wParam, lParam, result);
}

void RaiseDropListFocus(HWND dropWindow, int item) {
  if (dropWindow != nullptr && item >= 0 && IsWindowVisible(dropWindow)) {
    // The number matches what the list node resolves: index 0 is sent as child 1. The event goes
    // to the drop list's own window, whose WM_GETOBJECT is answered with that list node.
    NotifyWinEvent(EVENT_OBJECT_FOCUS, dropWindow, OBJID_CLIENT, item + 1);
  }
}

UINT AccessibleActionMessage() {
  // Registered once, at the first call. The sender and the window's message handling both get the
  // number from here, so they agree.
  static const UINT message = RegisterWindowMessageW(L"QorAccessibleAction");
  return message;
}

void RunAccessibleAction(CPaintManagerUI& manager, WPARAM wParam, LPARAM lParam) {
  CControlUI* control = FindById(manager.GetRoot(), static_cast<LONG>(wParam));
  // PostAction made the same tests, but the message has waited in the queue since then and the
  // control may have changed or gone.
  if (control == nullptr || !control->IsShown() || !control->IsEnabled()) return;
  if (lParam == 0) {
    control->Activate();
  } else if (auto* combo = dynamic_cast<CComboUI*>(control)) {
    combo->SelectItem(static_cast<int>(lParam) - 1);
  }
}

void RaiseAccessibleEvent(const CControlUI* control, DWORD event) {
  HWND window = EventWindow(control);
  // A control that is already hidden raises nothing here, so hiding is reported through
  // RaiseVisibilityChange.
  if (window == nullptr || !control->IsShown() || !IsAccessible(*control)) return;
  // The child number is the control's own, which the window's node resolves when the reader comes
  // back to ask.
  NotifyWinEvent(event, window, OBJID_CLIENT, control->GetAccessibleId());
}

void RaiseTextChange(const CControlUI* control) {
  // Tested here because IsNamedField below needs a real control, before RaiseAccessibleEvent makes
  // its own check.
  if (control == nullptr) return;
  const bool isValue = IsNamedField(*control) || dynamic_cast<const CComboUI*>(control) != nullptr;
  RaiseAccessibleEvent(control, isValue ? EVENT_OBJECT_VALUECHANGE : EVENT_OBJECT_NAMECHANGE);
}

void RaiseVisibilityChange(CControlUI* control, bool shown) {
  HWND window = EventWindow(control);
  // Below a hidden parent the change makes no difference to what a reader sees, so nothing is
  // sent.
  if (window == nullptr || (control->GetParent() != nullptr && !control->GetParent()->IsShown())) return;
  std::vector<CControlUI*> controls;
  // The control's own flag is overridden because a hide is announced while it is still to change.
  // Controls in it that are hidden by their own flags stay out, so they get no event.
  CollectAccessible(control, controls, true);
  for (const CControlUI* each : controls) {
    NotifyWinEvent(shown ? EVENT_OBJECT_SHOW : EVENT_OBJECT_HIDE, window, OBJID_CLIENT, each->GetAccessibleId());
  }
  // One event after the loop covers the whole change, however many controls it touched. It is
  // skipped when readers saw nothing in the control.
  if (!controls.empty()) NotifyWinEvent(EVENT_OBJECT_REORDER, window, OBJID_CLIENT, CHILDID_SELF);
}

void RaiseWindowShown(const CPaintManagerUI& manager, bool shown) {
  HWND window = manager.GetPaintWindow();
  const WindowAccessRole role = manager.GetAccessibleRole();
  // Plain windows stay silent. Visibility is not asked here, unlike in EventWindow, so the end of
  // a dialog is reported even if its window is already hidden.
  if (window == nullptr || role == WindowAccessRole::kWindow) return;
  NotifyWinEvent(shown ? EVENT_SYSTEM_DIALOGSTART : EVENT_SYSTEM_DIALOGEND, window, OBJID_WINDOW, CHILDID_SELF);
  if (shown && role == WindowAccessRole::kAlertDialog) {
    // Sent for the client area, since that object's description holds the dialog's texts. It
    // follows the dialog start and has no counterpart on hiding.
    NotifyWinEvent(EVENT_SYSTEM_ALERT, window, OBJID_CLIENT, CHILDID_SELF);
  }
}
