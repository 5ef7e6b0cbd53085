// Tests of the process launcher, starting real programs of the system folder.
#include "util/tarnex_process.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

using Velmora::CTarnexBasedProcess;

namespace {

// Long enough for a slow Wine start, short enough to fail a hung test quickly.
constexpr DWORD kProcessTimeoutMs = 60000;

std::wstring CmdCommand(const std::wstring& arguments) {
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  return L"\"" + std::wstring(system) + L"\\cmd.exe\" /c " + arguments;
}

// The exit code of a process that ends within the timeout; STILL_ACTIVE otherwise.
DWORD ExitCodeAfterEnd(HANDLE process) {
  DWORD code = STILL_ACTIVE;
  if (WaitForSingleObject(process, kProcessTimeoutMs) == WAIT_OBJECT_0) GetExitCodeProcess(process, &code);
  return code;
}

HANDLE Duplicate(HANDLE handle) {
  HANDLE copy = nullptr;
  DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
  return copy;
}

TEST(TarnexProcessTest, StartsTheCommandLineOnce) {
  CTarnexBasedProcess launcher(CmdCommand(L"exit 3").c_str());
  EXPECT_EQ(launcher.GetProcessHandle(), nullptr);
  ASSERT_TRUE(launcher.StartProcess(false, true));
  const HANDLE process = launcher.GetProcessHandle();
  ASSERT_NE(process, nullptr);
  EXPECT_NE(launcher.GetThreadHandle(), nullptr);
  EXPECT_EQ(ExitCodeAfterEnd(process), 3u);

  EXPECT_FALSE(launcher.StartProcess(false, true));
  EXPECT_EQ(launcher.GetProcessHandle(), process);
}

TEST(TarnexProcessTest, StartsSuspendedWhenAsked) {
  CTarnexBasedProcess launcher(CmdCommand(L"exit 4").c_str());
  ASSERT_TRUE(launcher.StartProcess(true, true));
  // The previous suspend count: 1 for a thread created suspended.
  EXPECT_EQ(ResumeThread(launcher.GetThreadHandle()), 1u);
  EXPECT_EQ(ExitCodeAfterEnd(launcher.GetProcessHandle()), 4u);
}

TEST(TarnexProcessTest, StartFailureLeavesNoProcess) {
  CTarnexBasedProcess missing(L"C:\\qor-no-such-program.exe");
  EXPECT_FALSE(missing.StartProcess(false, true));
  EXPECT_EQ(missing.GetProcessHandle(), nullptr);
  EXPECT_EQ(missing.GetThreadHandle(), nullptr);

  CTarnexBasedProcess empty(nullptr);
  EXPECT_FALSE(empty.StartProcess(false, true));
}

TEST(TarnexProcessTest, DestructorWaitsForTheProcessWhenAsked) {
  HANDLE process = nullptr;
  {
    CTarnexBasedProcess launcher(CmdCommand(L"exit 5").c_str(), true);
    // Started suspended and resumed only now, the process cannot have ended before the destructor.
    ASSERT_TRUE(launcher.StartProcess(true, true));
    process = Duplicate(launcher.GetProcessHandle());
    ASSERT_NE(process, nullptr);
    ASSERT_EQ(ResumeThread(launcher.GetThreadHandle()), 1u);
  }
  EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_OBJECT_0);
  CloseHandle(process);
}

TEST(TarnexProcessTest, ChildWritesToTheOutputHandleTheLauncherCloses) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inheritable, 0));
  ASSERT_TRUE(SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0));
  const std::unique_ptr<void, decltype(&CloseHandle)> readOwner(readEnd, &CloseHandle);
  {
    CTarnexBasedProcess launcher(CmdCommand(L"echo qor").c_str(), true);
    launcher.SetStdOutput(writeEnd);
    launcher.SetInheritHandles(true);
    ASSERT_TRUE(launcher.StartProcess(false, true));
    EXPECT_EQ(ExitCodeAfterEnd(launcher.GetProcessHandle()), 0u);
  }
  // The launcher owned the write end and has closed it. (Whether the pipe already reports no
  // writer is Wine's console host's business: it may hold an inherited copy a little longer.)
  DWORD flags = 0;
  EXPECT_FALSE(GetHandleInformation(writeEnd, &flags));
  // The child has ended, so all it wrote is in the pipe.
  std::string output;
  DWORD available = 0;
  while (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
    std::string block(available, '\0');
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(readEnd, block.data(), available, &read, nullptr));
    output.append(block, 0, read);
  }
  EXPECT_EQ(output, "qor\r\n");
}

}  // namespace
