// What a screen reader gets from a skinned window: the window's accessible objects (MSAA
// IAccessible, which UI Automation also reads through its proxy) and the WinEvents that tell it
// what changed. The window's object lists the controls of the shown page in the skin's order.
#pragma once

#include <windows.h>

class CComboUI;
class CControlUI;
class CPaintManagerUI;

// How a window presents itself, from the "accrole" of the skin's <Window>: a plain window, a
// dialog, or a dialog that alerts (its text is read out as it opens).
enum class WindowAccessRole { kWindow, kDialog, kAlertDialog };

// The default actions' names, as a reader announces them.
inline constexpr wchar_t kActionPress[] = L"Press";
inline constexpr wchar_t kActionCheck[] = L"Check";
inline constexpr wchar_t kActionUncheck[] = L"Uncheck";
inline constexpr wchar_t kActionJump[] = L"Jump";
inline constexpr wchar_t kActionOpen[] = L"Open";
inline constexpr wchar_t kActionSelect[] = L"Select";

// Answers WM_GETOBJECT for the window's client area with its object; false for other objects or
// when the object cannot be handed over (COM not initialised on this thread), which leaves the
// answer to the system.
bool AnswerGetObject(CPaintManagerUI& manager, WPARAM wParam, LPARAM lParam, LRESULT& result);
// Answers WM_GETOBJECT for a combo box's open drop list with the combo's list object, whose
// simple children are the items; false as above.
bool AnswerDropListObject(CComboUI& combo, WPARAM wParam, LPARAM lParam, LRESULT& result);
// The drop list's highlighted item moved: readers follow it as the focus (item -1: none).
void RaiseDropListFocus(HWND dropWindow, int item);
// The message a default action is posted with, so it runs from the window's own loop as a click
// does, never inside the reader's call.
UINT AccessibleActionMessage();
// Runs a posted default action: wParam the control's number, lParam 0 for the control's click or
// an item's index + 1 for choosing a combo box's item. Nothing when the control has gone or is
// hidden or disabled now.
void RunAccessibleAction(CPaintManagerUI& manager, WPARAM wParam, LPARAM lParam);

// Whether a reader sees the control at all: not a layout, and something to say or to do.
bool IsAccessible(const CControlUI& control);

// Tells readers about a control (EVENT_OBJECT_*), when they see it and its window is shown.
void RaiseAccessibleEvent(const CControlUI* control, DWORD event);
// The control's text changed: its name, or its value where the text is the value.
void RaiseTextChange(const CControlUI* control);
// The control is shown or about to be hidden: a show or hide event for each control a reader sees
// in it, then the window's children are reordered.
void RaiseVisibilityChange(CControlUI* control, bool shown);
// The window was shown or hidden: a dialog starts or ends, and an alert asks to be read out.
void RaiseWindowShown(const CPaintManagerUI& manager, bool shown);
