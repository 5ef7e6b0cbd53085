// The lines the program logs, captured for tests.
#include "log_capture.h"

#include <algorithm>
#include <mutex>

#include "log/log4cplus_narrow.h"
#include "log/log_model.h"

#pragma push_macro("UNICODE")
#undef UNICODE
#include <log4cplus/spi/loggingevent.h>
#pragma pop_macro("UNICODE")

namespace {
constexpr char kCaptureAppenderName[] = "testCapture";
}  // namespace

class CaptureAppender : public log4cplus::Appender {
 public:
  CaptureAppender() { setName(kCaptureAppenderName); }
  ~CaptureAppender() override { destructorImpl(); }
  void close() override {}

  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lines;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_lines.clear();
  }

 protected:
  void append(const log4cplus::spi::InternalLoggingEvent& event) override {
    const std::string line = log4cplus::getLogLevelManager().toString(event.getLogLevel()) + " " + event.getMessage();
    std::lock_guard<std::mutex> guard(m_lock);
    m_lines.push_back(line);
  }

 private:
  mutable std::mutex m_lock;
  std::vector<std::string> m_lines;
};

// The library counts the appender's owners itself; the capture keeps one of them.
struct LogCapture::Installed {
  CaptureAppender* appender = new CaptureAppender;
  log4cplus::SharedAppenderPtr owner{appender};
};

LogCapture::LogCapture() : m_installed(std::make_unique<Installed>()) {
  // Builds the logging model first, so the library is initialised and the priority names known.
  GetLogCategoryName();
  log4cplus::Logger::getRoot().addAppender(m_installed->owner);
}

LogCapture::~LogCapture() { log4cplus::Logger::getRoot().removeAppender(m_installed->owner); }

std::vector<std::string> LogCapture::Lines() const { return m_installed->appender->Lines(); }

bool LogCapture::Has(const std::string& line) const {
  const std::vector<std::string> lines = Lines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool LogCapture::HasLineStarting(const std::string& start) const {
  const std::vector<std::string> lines = Lines();
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(start, 0) == 0; });
}

bool LogCapture::HasLineContaining(const std::string& text) const {
  const std::vector<std::string> lines = Lines();
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

std::string LogCapture::Dump() const {
  std::string text;
  for (const std::string& line : Lines()) text += line + "\n";
  return text;
}

void LogCapture::Clear() { m_installed->appender->Clear(); }
