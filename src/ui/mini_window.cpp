// The installer's wizard.
#include "ui/mini_window.h"

#include <shellapi.h>

#include <algorithm>
#include <vector>

#include "app/command_line.h"
#include "app/language.h"
#include "build_config.h"
#include "engine/archive_ops.h"
#include "engine/browser_setup.h"
#include "engine/disk_space.h"
#include "engine/installed_platform.h"
#include "engine/package_config.h"
#include "engine/pub_inst.h"
#include "log/log.h"
#include "resource_ids.h"
#include "tasks/event_messages.h"
#include "tasks/install_plan.h"
#include "tasks/install_result.h"
#include "tasks/installed_product.h"
#include "tasks/mini_init_task.h"
#include "tasks/mini_window_task.h"
#include "telemetry/device_info.h"
#include "telemetry/install_event.h"
#include "toolkit/combo.h"
#include "toolkit/gif_anim.h"
#include "toolkit/label.h"
#include "toolkit/list_label_element.h"
#include "toolkit/option.h"
#include "toolkit/slider.h"
#include "toolkit/tab_layout.h"
#include "ui/message_box.h"
#include "ui/tips_window.h"
#include "ui/window_support.h"
#include "ui/wizard_rules.h"
#include "util/component_selection.h"
#include "util/json_utils.h"
#include "util/path_rules.h"
#include "util/string_utils.h"
#include "worker/service_thread.h"

namespace {

bool g_dpiReentry = true;
// The wizard's object while it exists, so that a creation that fails can tell whether the window
// took the object with it.
MiniWindow* g_mainWindow = nullptr;
constexpr char kNoWindowObjectLine[] = "[CreateMainWindow] no memory for the window";
constexpr char kNoWindowLine[] = "[CreateMainWindow] the window could not be made (error %lu)";
// The controls whose font moves to the plain-face copy (index + 10) for languages other than "cn".
const wchar_t* const kFontRaisedControls[] = {
    L"checkprogress_info", L"btn_install",    L"progress_tip",   L"ckbox_agree",   L"btn_link",
    L"btn_Return",         L"btn_finish",     L"btn_retryConnt", L"ckbox_keepold", L"ckbox_studio",
    L"ckbox_assist",       L"ckbox_unattend", L"ckbox_quick",    L"ckbox_custom"};
constexpr int kFontRaise = 10;

// The component boxes with their keys and their entry in the component selection.
struct ComponentBox {
  const wchar_t* control;
  const char* textKey;
  const char* tooltipKey;
  // The name under which SetComponentSelected records the choice.
  const char* component;
};
// SyncComponentSelection, onDiskSelected and startInstall all walk this table, so a box added here
// takes part in the texts, the button state and the install.
const ComponentBox kComponentBoxes[] = {
    {L"ckbox_studio", "RPAInstall_Setup_Studio", "RPAInstall_Setup_Studio_Tooltips", "studio"},
    {L"ckbox_assist", "RPAInstall_Setup_Assist", "RPAInstall_Setup_Assist_Tooltips", "assist"},
    {L"ckbox_unattend", "RPAInstall_Setup_Attentd", "RPAInstall_Setup_Attentd_Tooltips", "unattend"},
};

std::wstring VersionLabel() { return L"V" + Utf8ToWide(QOR_PRODUCT_VERSION); }

// The root of an absolute path: "C:\" of "C:\Program Files\QOR", "\\server\share\" of a share.
std::wstring RootOf(const std::wstring& path) {
  // For "\\server\share\dir" the search from index 2 finds the backslash at 8 and the next one at
  // 14, so the first 14 characters plus a new backslash are returned. With nothing after the share
  // name there is no further backslash, and the whole path gets one appended.
  if (path.rfind(L"\\\\", 0) == 0) {
    const size_t share = path.find(L'\\', 2);
    const size_t end = share == std::wstring::npos ? std::wstring::npos : path.find(L'\\', share + 1);
    return (end == std::wstring::npos ? path : path.substr(0, end)) + L"\\";
  }
  return path.substr(0, 3);
}

}  // namespace

MiniWindow::MiniWindow() : installPath(CPubInst::GetLastInstallPath()), platform(GetInstalledPlatform()) {
  g_mainWindow = this;
  LogNotice("[MiniWindow] Platform=%s", WideToUtf8(platform).c_str());
}

// The tasks go first: deleting one stops its thread, which may still post to this window.
MiniWindow::~MiniWindow() {
  installTask.reset();
  initTask.reset();
  if (g_mainWindow == this) g_mainWindow = nullptr;
}

void MiniWindow::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  // The window owns itself, so it has to be created with new, as CreateMainWindow does, and no
  // member may be touched after this line.
  delete this;
}

void MiniWindow::EnableControl(const wchar_t* name, bool enabled) {
  if (CControlUI* control = m_pm.FindControl(name)) control->SetEnabled(enabled);
}

bool MiniWindow::IsChecked(const wchar_t* name) {
  const COptionUI* box = FindAs<COptionUI>(m_pm, name);
  // A box missing from the layout counts as not ticked.
  return box != nullptr && box->IsSelected();
}

// With notify set, the toolkit reports the change, which comes back through Notify to
// OnSelectChanged. Callers pass false when they do the follow-up work themselves.
void MiniWindow::SetChecked(const wchar_t* name, bool selected, bool notify) {
  if (COptionUI* box = FindAs<COptionUI>(m_pm, name)) box->Selected(selected, notify);
}

void MiniWindow::InitWindow() {
  LogNotice("[MiniWindow::InitWindow] start init mini window.");
  // The process's DPI awareness is declared by the program's entry, before its first window.
  m_pm.SetDPI(CPaintManagerUI::GetMainMonitorDPI());

  if (!EqualsIgnoreCaseW(GetLanguageText("language"), L"cn")) {
    LogNotice("[MiniWindow::InitWindow] cur language is en.");
    for (const wchar_t* name : kFontRaisedControls) {
      if (CLabelUI* control = FindAs<CLabelUI>(m_pm, name)) control->SetFont(control->GetFont() + kFontRaise);
    }
  } else {
    LogNotice("[MiniWindow::InitWindow] cur language is cn.");
  }
  const struct {
    const wchar_t* control;
    const char* key;
  } texts[] = {
      {L"checkprogress_info", "RPAInstall_Mini_CheckInstall"},
      {L"btn_customize", "RPAInstall_Custom_Install"},
      {L"btn_install", "RPAInstall_Mini_Install"},
      {L"progress_tip", "RPAInstall_Mini_Installing"},
      {L"ckbox_agree", "RPAInstall_Mini_Agree"},
      {L"btn_link", "RPAInstall_Mini_Link"},
      {L"btn_Return", "RPAInstall_Mini_Return"},
      {L"btn_finish", "RPAInstall_Finish"},
      {L"btn_retryConnt", "RPAInstall_Retry"},
      {L"ckbox_keepold", "RPAInstall_KeepOld_Tip"},
      {L"label_title_wel", "RPAInstall_Label_Title_Wel"},
      {L"ckbox_quick", "RPAInstall_Ckbox_Quick"},
      {L"label_tips_quick", "RPAInstall_Label_Tips_Quick"},
      {L"ckbox_custom", "RPAInstall_Ckbox_Custom"},
      {L"label_tips_custom", "RPAInstall_Label_Tips_Custom"},
      {L"label_title_custom", "RPAInstall_Label_Title_Custom"},
      {L"label_setupPath", "RPAInstall_Install_Path"},
      {L"label_onlyRobot", "RPAInstall_InstallAssistRobot_Tip"},
      {L"label_errTip", "RPAInstall_Setup_Single_Tips"},
      {L"label_setupModule", "RPAInstall_Setup_Module"},
  };
  for (const auto& text : texts) SetControlText(m_pm, text.control, text.key);
  for (const wchar_t* version : {L"label_title_ver", L"label_ver"}) {
    if (CControlUI* label = m_pm.FindControl(version)) label->SetText(VersionLabel());
  }
  if (CControlUI* tip = m_pm.FindControl(L"label_errTip")) tip->SetVisible(false);
  SyncComponentSelection();
  // Enabled only once a drive with room for the install is chosen: until then the install folder is
  // not known.
  EnableControl(L"btn_install", false);
  // Enabled only by ticking the agreement box.
  EnableControl(L"btn_customize", false);

  SetIcon(IDI_PROGRAM);
  // The check and the hidden windows start once the first page is painted: a timer's message comes
  // after the posted repaint (and each use of the message box makes it when it is not there yet).
  ::SetTimer(GetHWND(), kAfterFirstPaintTimer, USER_TIMER_MINIMUM, nullptr);

}

// The component boxes' texts and tooltips and their states into the selection; true when one is
// chosen.
bool MiniWindow::SyncComponentSelection() {
  bool any = false;
  for (const ComponentBox& box : kComponentBoxes) {
    CControlUI* control = m_pm.FindControl(box.control);
    if (control != nullptr) {
      control->SetText(GetLanguageText(box.textKey));
      control->SetToolTip(GetLanguageText(box.tooltipKey));
    }
    const bool selected = IsChecked(box.control);
    // Recorded for each box, ticked or not, so that a choice taken back is also cleared from the
    // selection.
    SetComponentSelected(box.component, selected);
    any = any || selected;
  }
  return any;
}

// Relies on the order of the page constants: the picture timer starts on kPageInstalling and stops
// from kPageFinished on, and the version label shows from kPageInstalling on. An index above
// kPageFailed leaves both the timer and the label as they were.
void MiniWindow::selectPage(int index) {
  CTabLayoutUI* tab = FindAs<CTabLayoutUI>(m_pm, L"wizard_setup_tab");
  if (tab != nullptr) tab->SelectItem(index);
  if (CControlUI* version = m_pm.FindControl(L"label_title_ver"); version != nullptr && index <= kPageFailed) {
    if (index == kPageInstalling) {
      ::SetTimer(GetHWND(), kInstallingGifTimer, kInstallingGifTimerMs, nullptr);
    } else if (index >= kPageFinished) {
      ::KillTimer(GetHWND(), kInstallingGifTimer);
    }
    version->SetVisible(index >= kPageInstalling);
  }
  CControlUI* background = m_pm.FindControl(L"mini_bg");
  if (tab == nullptr || background == nullptr) return;
  CControlUI* page = tab->GetItemAt(tab->GetCurSel());
  // The page's user data names its background picture; a page without one keeps the picture of the
  // page before.
  if (page != nullptr && !page->GetUserData().empty()) background->SetBkImage(page->GetUserData());
}

void MiniWindow::initDiskList() {
  CComboUI* combo = FindAs<CComboUI>(m_pm, L"combo_dir");
  if (combo != nullptr) {
    combo->SetBkColor(0xFF3C3F41);
    combo->SetBorderColor(0xFF515151);
    const Json::Value drives = ParseJson(GetFixedDiskList());
    std::vector<std::wstring> names;
    // Text that does not parse to an array leaves the list empty, the same as a computer without a
    // fixed drive.
    if (drives.isArray()) {
      for (const Json::Value& drive : drives) {
        auto* item = new CListLabelElementUI;
        names.push_back(Utf8ToWide(ToUpperAscii(drive["name"].asString().c_str())));
        item->SetText(names.back());
        // The drive's whole JSON record travels with the list entry, so onDiskSelected can read
        // the free space from the selected entry without asking the system again.
        item->SetUserData(Utf8ToWide(WriteJsonCompact(drive)));
        combo->Add(item);
      }
    }
    // Without a fixed drive nothing is selected: the install folder stays unknown and the install
    // button disabled.
    if (!names.empty()) combo->SelectItem(PreferredDriveIndex(names, installPath));
  }
  if (COptionUI* keepOldBox = FindAs<COptionUI>(m_pm, L"ckbox_keepold")) {
    keepOldBox->SetVisible(false);
    // Unticked without a notice, so OnSelectChanged does not run for a box the user cannot see.
    keepOldBox->Selected(false, false);
  }
}

void MiniWindow::onDiskSelected() {
  CComboUI* combo = FindAs<CComboUI>(m_pm, L"combo_dir");
  CControlUI* need = m_pm.FindControl(L"Text_need_size");
  CControlUI* free = m_pm.FindControl(L"Text_free_size");
  CControlUI* folder = m_pm.FindControl(L"edit_dir");
  // Everything is checked before anything is written: with a control missing or no drive selected,
  // the folder, the space texts and the button keep their former state together.
  if (combo == nullptr || need == nullptr || free == nullptr || folder == nullptr ||
      m_pm.FindControl(L"ckbox_agree") == nullptr || m_pm.FindControl(L"btn_install") == nullptr ||
      m_pm.FindControl(L"btn_customize") == nullptr || combo->GetCurSel() < 0) {
    return;
  }
  const Json::Value drive = ParseJson(WideToUtf8(combo->GetItemAt(combo->GetCurSel())->GetUserData()));
  // An entry without usable data changes nothing, so the values of the drive chosen before stay in
  // force.
  if (drive.empty()) return;
  const std::wstring name = Utf8ToWide(ToUpperAscii(drive["name"].asString().c_str()));
  const uint64_t needBytes = CPubInst::GetInstallMiniSizeOf(m_taskFileText);
  const DiskSpaceTexts texts = {GetLanguageText("RPAInstall_NeedSize"), GetLanguageText("RPAInstall_FreeSize"),
                                GetLanguageText("RPAInstall_FreeSize_Tip"), free->GetUserData()};
  const DiskSpaceView space = DiskSpaceFor(drive["free_size"].asString(), needBytes, texts);
  need->SetText(space.needText);
  free->SetText(space.freeText);
  // Kept in a member because later events need it: OnSelectChanged enables the install button by
  // it, and btn_customize decides by it whether a quick install may start.
  diskEnough = space.enough;
  // Replaces whatever folder was held before, so a folder from another source has to be set after
  // this call, as ContinueUnattended does.
  installPath = GetDefaultInstallPath(name);
  folder->SetText(installPath);
  // Without a component nothing can be installed, whatever the drive holds.
  bool anyComponent = false;
  for (const ComponentBox& box : kComponentBoxes) anyComponent = anyComponent || IsChecked(box.control);
  EnableControl(L"btn_install", diskEnough && anyComponent);
}

LRESULT MiniWindow::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_DESTROY:
      // A close from the system (Alt+F4) comes here directly.
      HideAndStopTasks();
      ::PostQuitMessage(0);
      break;
    case WM_NCLBUTTONDBLCLK:
      return 0;
    case WM_SYSCOMMAND:
      // Alt+F4 and the taskbar's close come as the system's close command: the user closes it.
      if ((wParam & 0xFFF0) == SC_CLOSE) NoteWindowClosedByUser();
      break;
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE) onClick(m_pm.FindControl(L"btn_close"));
      break;
    case WM_TIMER:
      if (wParam == kErrTipTimer) {
        if (CControlUI* tip = m_pm.FindControl(L"label_errTip")) tip->SetVisible(false);
        ::KillTimer(GetHWND(), kErrTipTimer);
        return 1;
      }
      if (wParam == kInstallingGifTimer) {
        switchInstallingGif();
        return 1;
      }
      if (wParam == kAfterFirstPaintTimer) {
        ::KillTimer(GetHWND(), kAfterFirstPaintTimer);
        ReportInstallEvent(Ins_Init, kMiniSetupType, kWindowInitMessage);
        startInitTask();
        EnsureMessageBoxWindow();
        CreateHiddenToolWindow(GetTipsWindow(), L"InstalledTipsWnd");
        return 1;
      }
      if (wParam == kPassiveEndTimer) {
        ::KillTimer(GetHWND(), kPassiveEndTimer);
        Close(1);
        return 1;
      }
      break;
    default:
      break;
  }
  return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

LRESULT MiniWindow::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  if (uMsg == WM_MINI_NOTICE) {
    bHandled = TRUE;
    // wParam names the kind of notice and lParam carries its payload. The kind given to
    // TakeNoticePayload must match the case label, since it decides what lParam is read as. A
    // payload that comes back empty is skipped, and the message still counts as handled.
    switch (static_cast<NoticeKind>(wParam)) {
      case NoticeKind::kInstallProgress:
        if (auto notice = TakeNoticePayload<NoticeKind::kInstallProgress>(lParam)) {
          onProgress(notice->position, notice->text);
        }
        break;
      case NoticeKind::kInstallResult:
        if (auto result = TakeNoticePayload<NoticeKind::kInstallResult>(lParam)) onInstallResult(*result);
        break;
      case NoticeKind::kCheckProgress:
        if (auto notice = TakeNoticePayload<NoticeKind::kCheckProgress>(lParam)) onCheckProgress(notice->position);
        break;
      case NoticeKind::kCheckResult:
        if (auto result = TakeNoticePayload<NoticeKind::kCheckResult>(lParam)) setupToolsCallBack(*result);
        break;
    }
    return 1;
  }
  if (uMsg == WM_DPICHANGED) return OnDpiChanged(*this, g_dpiReentry, wParam, lParam, bHandled);
  bHandled = FALSE;
  return 0;
}

void MiniWindow::Notify(TNotifyUI& msg) {
  if (msg.pSender == nullptr) return;
  if (msg.sType == L"click") {
    onClick(msg.pSender);
  } else if (msg.sType == L"selectchanged") {
    OnSelectChanged(msg.pSender);
  } else if (msg.sType == L"itemselect") {
    // The sender is not looked at: onDiskSelected reads combo_dir itself.
    onDiskSelected();
  }
}

void MiniWindow::OnSelectChanged(CControlUI* sender) {
  const std::wstring& name = sender->GetName();
  CControlUI* customize = m_pm.FindControl(L"btn_customize");
  if (name == L"ckbox_agree") {
    if (customize != nullptr) customize->SetEnabled(IsChecked(L"ckbox_agree"));
  } else if (name == L"ckbox_quick" || name == L"ckbox_custom") {
    const bool quick = name == L"ckbox_quick";
    const wchar_t* other = quick ? L"ckbox_custom" : L"ckbox_quick";
    const char* ownText = quick ? "RPAInstall_Custom_Install" : "RPAInstall_Next";
    const char* otherText = quick ? "RPAInstall_Next" : "RPAInstall_Custom_Install";
    // Cleared when the other box is already ticked. Ticking quick unticks custom with a notice;
    // the notice for custom finds itself off and quick on, sets the button text for quick and
    // stops there. Without this the two boxes would go on answering each other.
    bool settle = true;
    if (!IsChecked(name.c_str())) {
      if (IsChecked(other)) {
        if (customize != nullptr) customize->SetText(GetLanguageText(otherText));
        settle = false;
      } else {
        // One of the two is always chosen.
        SetChecked(name.c_str(), true, true);
      }
    }
    if (settle) {
      SetChecked(other, false, true);
      if (customize != nullptr) customize->SetText(GetLanguageText(ownText));
    }
  } else if (name == L"ckbox_studio") {
    SetComponentSelected("studio", IsChecked(L"ckbox_studio"));
  } else if (name == L"ckbox_assist" || name == L"ckbox_unattend") {
    const bool assist = name == L"ckbox_assist";
    SetComponentSelected(assist ? "assist" : "unattend", IsChecked(name.c_str()));
    const wchar_t* other = assist ? L"ckbox_unattend" : L"ckbox_assist";
    // The later choice wins. With assist ticked, ticking unattend unticks assist and shows the tip
    // until kErrTipTimer hides it.
    if (IsChecked(name.c_str()) && IsChecked(other)) {
      // Only one kind of robot.
      SetChecked(other, false, false);
      // The box was unticked without a notice, so its entry in the selection has to be cleared by
      // hand.
      SetComponentSelected(assist ? "unattend" : "assist", false);
      if (CControlUI* tip = m_pm.FindControl(L"label_errTip")) tip->SetVisible(true);
      ::SetTimer(GetHWND(), kErrTipTimer, kErrTipTimerMs, nullptr);
    }
  }
  // Without a component nothing can be installed; with one, as the space check says.
  EnableControl(L"btn_install", SyncComponentSelection() && diskEnough);
}

void MiniWindow::onClick(CControlUI* sender) {
  if (sender == nullptr) return;
  const std::wstring& name = sender->GetName();
  if (name == L"btn_close") {
    RequestQuit();
  } else if (name == L"btn_finish") {
    FinishAction();
  } else if (name == L"btn_min") {
    SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
  } else if (name == L"btn_retryConnt") {
    Retry();
  } else if (name == L"btn_install") {
    startInstall();
  } else if (name == L"btn_link") {
    // The address itself goes to the shell, which opens it in the user's browser: no program is
    // started by a bare name, which the installer's folder (often Downloads) could answer.
    const std::wstring address = L"https://" + Utf8ToWide(QOR_AGREEMENT_HOST) + L"/w_cas/agreement.html";
    ::ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOW);
  } else if (name == L"btn_customize") {
    // The custom choice leads to the options page first. The quick choice installs at once,
    // provided the selected drive has room.
    if (IsChecked(L"ckbox_custom")) {
      selectPage(kPageCustom);
    } else if (diskEnough) {
      startInstall();
    } else {
      ShowBox("RPAInstall_Msg_Outofmemory", &MiniWindow::outOfSpaceCallBack);
    }
  } else if (name == L"btn_Return") {
    selectPage(kPageQuick);
  }
}

void MiniWindow::ShowBox(const char* textKey, void (MiniWindow::*handler)(bool)) {
  // The handler holds a bare pointer to this window, while the box is a static object that lives
  // on after it. HideAndStopTasks therefore hides the box before the wizard closes.
  ShowMessageBox(GetLanguageText(textKey), [this, handler](bool ok) { (this->*handler)(ok); });
}

void MiniWindow::RequestQuit() {
  ReportInstallEvent(Ins_Close, kMiniSetupType, kUserCloseMessage);
  // After a finished install there is nothing to lose, so the window closes without asking.
  if (installSucceeded) {
    Close(1);
    return;
  }
  // Disabled while the question is open; a refusal in closeMainFrameCallBack enables it again, and
  // so does an install result that arrives meanwhile.
  EnableControl(L"btn_close", false);
  ShowBox("RPAInstall_Msg_Content", &MiniWindow::closeMainFrameCallBack);
}

// The windows vanish first, since deleting a task stops its thread and that may take a while. A
// second call, as when Close is followed by WM_DESTROY, finds the task pointers empty and has
// nothing left to stop.
void MiniWindow::HideAndStopTasks() {
  if (::IsWindow(GetHWND())) ::ShowWindow(GetHWND(), SW_HIDE);
  ::ShowWindow(GetMessageBox().GetHWND(), SW_HIDE);
  installTask.reset();
  initTask.reset();
}

void MiniWindow::closeMainFrameCallBack(bool ok) {
  if (ok) {
    InstallEventContext& events = GetInstallEventContext();
    ReportInstallEvent(Ins_Quit, kMiniSetupType, InstallEventName(events.LastStage()));
    LogNotice("MiniWindow::closeMainFrameCallBack User cancel install");
    // 1602 for a passive run that has no outcome yet; a failure already shown keeps its code.
    NoteWindowClosedByUser();
    HideAndStopTasks();
    Close(1);
    return;
  }
  ReportInstallEvent(Ins_Close_Cancel, kMiniSetupType, kUserCloseCancelMessage);
  ::ShowWindow(GetMessageBox().GetHWND(), SW_HIDE);
  EnableControl(L"btn_close", true);
}

void MiniWindow::outOfSpaceCallBack(bool ok) {
  if (ok) {
    ReportInstallEvent(Ins_Close_Cancel, "st", kUserInstallCancelMessage);
    ::ShowWindow(GetMessageBox().GetHWND(), SW_HIDE);
    EnableControl(L"btn_close", true);
    return;
  }
  ReportInstallEvent(Ins_Quit, "st", InstallEventName(GetInstallEventContext().LastStage()));
  LogInfo("MiniWindow::closeMainFrameCallBack User cancel install");
  NoteWindowClosedByUser();
  HideAndStopTasks();
  Close(1);
}

void MiniWindow::agreeLinkCallBack(bool /*ok*/) {
  ::ShowWindow(GetMessageBox().GetHWND(), SW_HIDE);
  // Whichever button was pressed, the focus moves to the agreement box, the one the user has to
  // tick before the install can start.
  if (CControlUI* agree = m_pm.FindControl(L"ckbox_agree")) m_pm.SetFocus(agree);
}

void MiniWindow::threadErrorCallBack(bool /*ok*/) {
  ::ShowWindow(GetMessageBox().GetHWND(), SW_HIDE);
  // Serves both tasks: the retry button on this page looks at installStarted to tell which of them
  // to start again.
  selectPage(kPageFailed);
  EnableControl(L"btn_close", true);
}

void MiniWindow::quitCallBack(bool /*ok*/) { Close(1); }

void MiniWindow::FinishAction() {
  ReportInstallEvent(Ins_RunStudio, kMiniSetupType, kRunStudioMessage);
  // Started before the window closes, from the folder that the install used.
  StartInstalledProduct(installPath, kCheckInstallEnvirCaller);
  Close(1);
}

void MiniWindow::Retry() {
  ReportInstallEvent(Ins_Retry, kMiniSetupType, installStarted ? "Install" : "CheckEnvironment");
  // Set before the task starts: the task's first events are reported from its own thread at once.
  GetInstallEventContext().SetRetryFlag(true);
  // After a failed check installStarted is still false and the check runs again; after a failed
  // install it is true and the install is repeated with the choices then on the page.
  if (installStarted) {
    startInstall();
  } else {
    startInitTask();
  }
}

void MiniWindow::startInitTask() {
  selectPage(kPageCheck);
  initTask.reset();
  initTask = std::make_unique<MiniInitTask>();
  initTask->ownerWindow = GetHWND();
  // Nobody is there to use a newer product that an unattended run finds.
  initTask->startsInstalledProduct = !GetSetupCommand().Unattended();
  if (const int started = initTask->Start(); started != kStartRunning) {
    // No result would ever come: the page would wait for ever.
    LogError("MiniWindow::startInitTask thread not started %d", started);
    initTask.reset();
    // Nobody would answer the box of an unattended run: it ends as a failed check.
    if (GetSetupCommand().Unattended()) {
      EndUnattended(kExitCheckFailed, GetLanguageText("RPAInstall_Msg_MiniThreadError"));
      return;
    }
    ShowBox("RPAInstall_Msg_MiniThreadError", &MiniWindow::threadErrorCallBack);
  }
}

void MiniWindow::startInstall() {
  installStarted = true;
  installSucceeded = false;
  const bool agreed = IsChecked(L"ckbox_agree");
  CComboUI* combo = FindAs<CComboUI>(m_pm, L"combo_dir");
  const std::wstring drive = combo != nullptr ? combo->GetText() : std::wstring();
  // The quick install has a fixed set, whatever the component boxes on the custom page show.
  if (IsChecked(L"ckbox_quick")) {
    SetComponentSelected("studio", true);
    SetComponentSelected("assist", true);
    SetComponentSelected("unattend", false);
  } else {
    for (const ComponentBox& box : kComponentBoxes) SetComponentSelected(box.component, IsChecked(box.control));
  }
  // This component has no box in kComponentBoxes, so it is switched off explicitly.
  SetComponentSelected("application", false);
  keepOld = IsChecked(L"ckbox_keepold");
  // Worked out again from the drive now shown in the list. An empty drive text gives no usable
  // folder and is caught by the absolute path check below.
  installPath = GetDefaultInstallPath(drive);
  if (!agreed) {
    ShowBox("RPAInstall_Msg_AgreeLink", &MiniWindow::agreeLinkCallBack);
    return;
  }
  // Without a chosen drive the folder would be relative: below the installer's own folder.
  if (!IsAbsolutePathW(installPath)) {
    LogError("MiniWindow::startInstall install path not absolute: %s", WideToUtf8(installPath).c_str());
    ShowBox("RPAInstall_Msg_Outofmemory", &MiniWindow::outOfSpaceCallBack);
    return;
  }
  StartInstallTask();
}

bool MiniWindow::StartInstallTask() {
  installStarted = true;
  installSucceeded = false;
  installTask.reset();
  // An unattended run ends with the failure instead of asking.
  auto fail = [this] {
    if (!GetSetupCommand().Unattended()) ShowBox("RPAInstall_Msg_MiniThreadError", &MiniWindow::threadErrorCallBack);
    return false;
  };
  try {
    installTask = std::make_unique<MiniWindowTask>(installPath, keepOld, platform, std::wstring(),
                                                   std::move(m_taskFileText));
  } catch (...) {
    return fail();
  }
  installTask->ownerWindow = GetHWND();
  if (const int started = installTask->Start(); started != kStartRunning) {
    LogError("MiniWindow::startInstall thread not started %d", started);
    installTask.reset();
    return fail();
  }
  selectPage(kPageInstalling);
  return true;
}

void MiniWindow::onProgress(int position, const std::wstring& text) {
  // One position feeds two sliders: the progress within the current phase and that of the whole
  // install.
  const InstallBars bars = InstallBarsFor(position);
  if (CSliderUI* phase = FindAs<CSliderUI>(m_pm, L"slr_progress")) phase->SetValue(bars.phase);
  if (CControlUI* info = m_pm.FindControl(L"progress_info")) info->SetText(text);
  if (CSliderUI* overall = FindAs<CSliderUI>(m_pm, L"slr_allprogress")) overall->SetValue(bars.overall);
}

void MiniWindow::onCheckProgress(int percent) {
  const CheckProgressView progress = CheckProgressFor(percent);
  if (CSliderUI* bar = FindAs<CSliderUI>(m_pm, L"checkslr_progress")) bar->SetValue(progress.bar);
  if (CControlUI* label = m_pm.FindControl(L"checkprogress_pos")) label->SetText(progress.text);
}

void MiniWindow::onInstallResult(int result) {
  EnsureMessageBoxWindow();
  ::ShowWindow(GetMessageBox().GetHWND(), SW_HIDE);
  EnableControl(L"btn_close", true);
  if (GetSetupCommand().Unattended()) {
    InstallOutcome outcome;
    outcome.result = result;
    if (installTask) outcome = installTask->outcome();
    const int code = ExitCodeFor(outcome, GetSetupCommand().mode);
    if (result == INSTALL_RESULT_SUCCESS) {
      installSucceeded = true;
      installPlugins();
      EndUnattended(code);
    } else {
      EndUnattended(code, installTask ? installTask->GetFailureText() : L"");
    }
    installTask.reset();
    return;
  }
  if (result < INSTALL_RESULT_SUCCESS) {
    if (CControlUI* cause = m_pm.FindControl(L"label_causeoffailure"); cause != nullptr && installTask) {
      cause->SetText(installTask->GetFailureText());
    }
    selectPage(kPageFailed);
  } else {
    installSucceeded = true;
    selectPage(kPageFinished);
    installPlugins();
  }
  installTask.reset();
}

void MiniWindow::ContinueUnattended(int checkResult) {
  const SetupCommand& command = GetSetupCommand();
  const UnattendedCheckStep next = UnattendedAfterCheck(checkResult, initTask && initTask->isSameRelease,
                                                        initTask && initTask->proxySignInRequired);
  if (!next.install) {
    if (next.logLine != nullptr) LogNotice("%s", next.logLine);
    EndUnattended(next.exitCode, next.failureTextKey != nullptr ? GetLanguageText(next.failureTextKey) : L"");
    return;
  }
  // The quick install's drive and folder, unless the command line names a folder.
  initDiskList();
  onDiskSelected();
  const InstallRequest request = UnattendedInstallRequest(command, installPath, GetUserLanguageCode());
  bool enough = diskEnough;
  if (!command.installFolder.empty()) {
    installPath = request.folder;
    ULARGE_INTEGER available{};
    const std::wstring root = RootOf(installPath);
    enough = GetDiskFreeSpaceExW(root.c_str(), &available, nullptr, nullptr) &&
             available.QuadPart > CPubInst::GetInstallMiniSizeOf(m_taskFileText);
  }
  if (!IsAbsolutePathW(installPath) || !enough) {
    LogError("MiniWindow::ContinueUnattended not enough space for %s", WideToUtf8(installPath).c_str());
    EndUnattended(kExitDiskSpace, GetLanguageText("RPAInstall_Msg_Outofmemory"));
    return;
  }
  // The quick install's components, unless the command line names them.
  SetComponentSelected("studio", request.components.studio);
  SetComponentSelected("assist", request.components.assist);
  SetComponentSelected("unattend", request.components.unattend);
  // As the wizard's install: the package's "application" is never chosen.
  SetComponentSelected("application", false);
  keepOld = false;
  LogNotice("MiniWindow::ContinueUnattended install into %s", WideToUtf8(installPath).c_str());
  if (!StartInstallTask()) EndUnattended(kExitInstallFailed);
}

void MiniWindow::EndUnattended(int code, const std::wstring& failureText) {
  LogNotice("MiniWindow::EndUnattended exit code %d", code);
  // Stored first, so the code is in place whether the window closes now or after the failure page
  // has been shown.
  SetSetupExitCode(code);
  // In passive mode a code such as kExitDiskSpace shows the failure page until kPassiveEndTimer
  // closes the window. Success, a needed restart and an already installed version close at once,
  // as does a silent run with whatever code.
  if (GetSetupCommand().mode == SetupMode::kPassive && code != kExitSuccess && code != kExitRestartNeeded &&
      code != kExitVersionInstalled) {
    // The failure page for a while, without its retry: nobody is asked anything.
    if (CControlUI* cause = m_pm.FindControl(L"label_causeoffailure")) cause->SetText(failureText);
    if (CControlUI* retry = m_pm.FindControl(L"btn_retryConnt")) retry->SetVisible(false);
    selectPage(kPageFailed);
    ::SetTimer(GetHWND(), kPassiveEndTimer, kPassiveEndTimerMs, nullptr);
    return;
  }
  Close(1);
}

// Both callers come here after a successful install, since each step is given the folder that the
// install has just filled.
void MiniWindow::installPlugins() {
  installEdgePlugin(installPath);
  installChromePlugin(installPath);
  installPS2Driver(installPath);
  installUSBDriver(installPath);
}

void MiniWindow::setupToolsCallBack(int code) {
  if (CControlUI* keepOldBox = m_pm.FindControl(L"ckbox_keepold")) keepOldBox->SetVisible(false);
  // Ends the retry that Retry marked before starting the check.
  GetInstallEventContext().SetRetryFlag(false);
  // The task file the check verified: the space it needs is read from it (the drive list below
  // computes it at once) and the install runs it.
  if (initTask) m_taskFileText = std::move(initTask->taskFileText);
  if (GetSetupCommand().Unattended()) {
    ContinueUnattended(code);
    // Deleted after ContinueUnattended, which reads the release and proxy flags from it.
    initTask.reset();
    return;
  }
  switch (code) {
    case CHECK_RESULT_TASK_FAILED:
      selectPage(kPageFailed);
      SetControlText(m_pm, L"label_causeoffailure",
                     initTask && initTask->proxySignInRequired ? "RPAInstall_Label_cf_proxy_signin"
                                                               : "RPAInstall_Mini_FailureMsg");
      break;
    case CHECK_RESULT_INSTALLED: {
      EnsureMessageBoxWindow();
      // ShowMessageBox is not used here because the one-button layout has to be set before the box
      // is shown. OK and the close button both end in quitCallBack, which closes the wizard.
      SmartMessageBox& box = GetMessageBox();
      box.setMessage(GetLanguageText("RPAInstall_Msg_ContentInsted"));
      box.showOkOnly();
      box.setResultCallback([this](bool ok) { quitCallBack(ok); });
      ShowOnTop(box.GetHWND());
      break;
    }
    case CHECK_RESULT_UPGRADE:
    case CHECK_RESULT_CAN_INSTALL:
      selectPage(kPageQuick);
      // Filling the list also selects a drive, and the space check for it needs the task text
      // taken over above.
      initDiskList();
      break;
    default:
      LogNotice("MiniWindow::setupToolsCallBack unknown retcode %d.", code);
      break;
  }
  initTask.reset();
}

void MiniWindow::switchInstallingGif() {
  CGifAnimUI* gif = FindAs<CGifAnimUI>(m_pm, L"installing_gif");
  CControlUI* background = m_pm.FindControl(L"mini_bg");
  if (gif == nullptr || background == nullptr) return;
  std::wstring next, page;
  // Without a following picture both images stay as they are; otherwise the animation and the
  // background change together, so they keep matching.
  if (!NextInstallingGif(gif->GetBkImage(), next, page)) return;
  gif->SetBkImage(next);
  background->SetBkImage(page);
}

bool CreateMainWindow(HINSTANCE /*instance*/) {
  auto* window = new (std::nothrow) MiniWindow;
  if (window == nullptr) {
    LogError(kNoWindowObjectLine);
    return false;
  }
  const std::wstring title = GetLanguageText("RPAMiniInstall_Title");
  // A silent install has a window for its flow and never shows it.
  const bool silent = GetSetupCommand().mode == SetupMode::kSilent;
  if (window->Create(nullptr, title.c_str(), silent ? kInstallerWindowStyle & ~WS_VISIBLE : kInstallerWindowStyle, 0,
                     0, 0, 0, 0) == nullptr) {
    LogError(kNoWindowLine, static_cast<unsigned long>(GetLastError()));
    // A window that was made and destroyed again took its object with it (OnFinalMessage); one
    // that was never made left the object alone.
    if (g_mainWindow == window) delete window;
    return false;
  }
  window->SetIcon(IDI_PROGRAM);
  window->CenterWindow();
  if (!silent) window->ShowWindow(true);
  return true;
}
