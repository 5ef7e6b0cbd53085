// Unpacking archives of any kind 7-Zip reads, with the 7-Zip tools the installer carries.
#include "engine/pub_fun_ext.h"

#include "engine/archive_ops.h"
#include "engine/operation_stop.h"
#include "engine/process_ops.h"
#include "log/log.h"
#include "resource_ids.h"
#include "util/file_utils.h"
#include "util/path_rules.h"
#include "util/resource_text.h"
#include "util/string_utils.h"
#include "util/tarnex_process.h"

namespace {

constexpr char kToolsResourceType[] = "RBZ";
constexpr wchar_t kToolsArchive[] = L"\\7zTools.rbz";
constexpr wchar_t kToolsFolder[] = L"\\7zTools";
constexpr wchar_t kSevenZipProgram[] = L"\\7zTools\\7z.exe";
// 7-Zip's console output goes into a pipe nobody reads: large enough that it never blocks.
constexpr DWORD kPipeBufferBytes = 1 << 20;
// How long a terminated 7-Zip may take to let go of its files.
constexpr DWORD kTerminationWaitMs = 5000;

// Runs the command line hidden with its output discarded; false (logged) when it cannot start or
// does not end in time (then terminated).
bool Run7z(const std::wstring& commandLine, const std::wstring& zipPath, DWORD timeoutMs, bool& timedOut) {
  timedOut = false;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  Velmora::CTarnexBasedProcess process(commandLine.c_str());
  if (CreatePipe(&read, &write, &inheritable, kPipeBufferBytes)) {
    process.SetPipeReadEnd(read);
    process.SetStdOutput(write);
  }
  process.SetInheritHandles(false);
  if (!process.StartProcess(false, true)) {
    LogError("[CDownloadLib][UnCompressFile] Unzip failure,start progress failure[%s]",
             WideToUtf8(commandLine).c_str());
    return false;
  }
  // Waited for in slices, so a worker asked to stop does not wait for the whole unpacking.
  const ProcessWait waited = WaitForProcessUnlessStopped(process.GetProcessHandle(), timeoutMs);
  if (waited == ProcessWait::kEnded) return true;
  if (waited == ProcessWait::kStopped) {
    LogOperationStopped("DoUnZip7z");
  } else {
    LogError("[CDownloadLib][UnCompressFile] Unzip time out:[%s]", WideToUtf8(zipPath).c_str());
    timedOut = true;
  }
  // Our own tool: it must not go on writing into the install folder once the install has given up.
  TerminateProcess(process.GetProcessHandle(), 1);
  // Its files stay open until it has gone.
  WaitForSingleObject(process.GetProcessHandle(), kTerminationWaitMs);
  return false;
}

void RemoveTools(const std::wstring& toolsArchive, const std::wstring& toolsFolder) {
  if (FileExistsW(toolsArchive) && !DeleteFileW(toolsArchive.c_str())) {
    LogWarn("[CPubFunExt][DoUnZip7z] delete file [%s] failed.", WideToUtf8(toolsArchive).c_str());
  }
  if (IsDirectoryW(toolsFolder.c_str())) DeleteDirectoryTreeW(toolsFolder);
}

}  // namespace

bool Build7zCommandLine(const std::wstring& sevenZip, const std::wstring& zipPath, const std::wstring& savePath,
                        std::wstring& commandLine) {
  std::wstring built =
      QuoteSpaces(sevenZip) + L" x " + QuoteSpaces(zipPath) + L" -o" + QuoteSpaces(savePath) + L" -aoa";
  if (built.size() >= k7zCommandLineChars) return false;
  commandLine = std::move(built);
  return true;
}

bool CPubFunExt::DoUnZip7z(const std::wstring& zipPath, const std::wstring& savePath, DWORD timeoutMs) {
  if (zipPath.empty() || savePath.empty()) {
    LogError("DoUnZip7z szZipPath or szSavePath is empty.");
    return false;
  }
  if (!FileExistsW(zipPath)) {
    LogError("DoUnZip7z szZipPath not exist.");
    return false;
  }
  if (!IsDirectoryW(savePath.c_str()) && !CreateDirectoryTree(savePath.c_str())) {
    LogError("DoUnZip7z mkdir faield,%s.", WideToUtf8(savePath).c_str());
    return false;
  }
  std::wstring folder = savePath;
  if (folder.back() == L'\\') folder.pop_back();
  const std::wstring toolsArchive = folder + kToolsArchive;
  const std::wstring toolsFolder = folder + kToolsFolder;

  bool result = false;
  bool timedOut = false;
  std::wstring commandLine;
  if (!ReleaseResourceToFile(IDR_7ZIP_TOOLS, kToolsResourceType, toolsArchive)) {
    LogError("ReadInstall7z releaseRes is failed!");
  } else if (!CArchiveOps::DoUnZip(toolsArchive, toolsFolder)) {
    LogError("DoUnzip 7zTools failed!");
  } else if (!Build7zCommandLine(folder + kSevenZipProgram, zipPath, folder, commandLine)) {
    LogError("[CDownloadLib][UnCompressFile] Unzip failure,start progress failure[%s]",
             WideToUtf8(folder + kSevenZipProgram).c_str());
  } else {
    result = Run7z(commandLine, zipPath, timeoutMs, timedOut);
  }
  RemoveTools(toolsArchive, toolsFolder);
  // A run cut off leaves a half-unpacked folder: it goes, unless it is a root or system folder.
  if (timedOut && IsAbsolutePathW(folder)) DeleteDirectoryTreeW(folder);
  return result;
}
