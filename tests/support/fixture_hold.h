// A fixture program that holds something (a file open, a lock) from another process until the
// test lets it go: started with a ready and a release event, which it sets and waits for.
#pragma once

#include <windows.h>

#include <string>

// Starts program (beside the test program) as: program <before> <ready event> <release event>
// <after>, and waits until it sets the ready event. Lets go and waits for its end on Release() or
// at the end of the object's life (terminating it if it does not end).
class FixtureHold {
 public:
  FixtureHold(const std::wstring& program, const std::wstring& before, const std::wstring& after = L"");
  ~FixtureHold();
  FixtureHold(const FixtureHold&) = delete;
  FixtureHold& operator=(const FixtureHold&) = delete;

  // Whether the program started and set its ready event in time.
  bool held() const { return m_held; }
  // Sets the release event and waits until the program has ended.
  void Release();

 private:
  HANDLE m_ready = nullptr;
  HANDLE m_release = nullptr;
  HANDLE m_process = nullptr;
  bool m_held = false;
};
