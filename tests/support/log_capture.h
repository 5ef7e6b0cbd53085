// The lines the program logs, captured for tests: an appender the test installs for its lifetime.
#pragma once

#include <memory>
#include <string>
#include <vector>

// Captures every line logged (at the configured level or above) by any thread while it lives, as
// "PRIORITY message", for example "ERROR DoDelFile failed,C:\x.". Only one should live at a time.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Every line captured so far, oldest first.
  std::vector<std::string> Lines() const;
  // Whether some captured line equals line exactly.
  bool Has(const std::string& line) const;
  // Whether a line captured so far begins with start.
  bool HasLineStarting(const std::string& start) const;
  // Whether a line captured so far holds text.
  bool HasLineContaining(const std::string& text) const;
  // All captured lines, one per line of text, for a failure message.
  std::string Dump() const;
  // Forgets the lines captured so far.
  void Clear();

 private:
  struct Installed;
  std::unique_ptr<Installed> m_installed;
};
