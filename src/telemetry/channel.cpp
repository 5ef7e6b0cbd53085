// The distribution channel number.
#include "telemetry/channel.h"

#include "log/log.h"
#include "resource_ids.h"
#include "util/resource_text.h"
#include "util/file_utils.h"
#include "util/ini_utils.h"
#include "util/string_utils.h"

namespace {

constexpr char kChannelResourceType[] = "RPACHANNELNAMECODE";
constexpr wchar_t kChannelFileName[] = L"Config\\RPACodeInfo.ini";
constexpr wchar_t kChannelSection[] = L"User_INFO";
constexpr wchar_t kChannelKey[] = L"channel_no";

}  // namespace

std::string ChannelNoFromFile(const std::string& channelFileValue) {
  return channelFileValue.empty() ? std::string(kDefaultChannelCode) : channelFileValue;
}

std::string NextHeldChannelNo(const std::string& held, const std::string& fresh) {
  if (fresh == kDefaultChannelCode && !held.empty()) return held;
  return fresh;
}

std::string CChannelInfo::GetChannelNo() {
  const std::string code = ReadResourceText(kChannelResourceType, IDR_CHANNEL_CODE);
  if (code != kDefaultChannelCode) return code;
  // Without the program's folder there is no channel file to read (a bare name would be looked
  // for in the Windows folder).
  const std::wstring folder = GetModuleFolderW();
  const std::wstring fileValue =
      folder.empty() ? std::wstring() : ReadIniString(folder + kChannelFileName, kChannelSection, kChannelKey);
  const std::string channelNo = ChannelNoFromFile(WideToUtf8(fileValue));
  LogNotice("[CPubInst::GetChannelNo] ChannelNo: %s", channelNo.c_str());
  return channelNo;
}
