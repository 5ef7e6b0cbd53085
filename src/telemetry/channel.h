// The distribution channel number of this copy of the installer.
#pragma once

#include <string>

// The channel code that stands for "no channel compiled into this build".
inline constexpr char kDefaultChannelCode[] = "DevStand";

// Where the channel number comes from: the channel code resource, unless it is exactly the
// default code; then the channel file beside the installer.
class CChannelInfo {
 public:
  // The channel number (UTF-8): the resource's code when it is anything but exactly "DevStand"
  // (an empty code included), else the non-empty "channel_no" of Config\RPACodeInfo.ini beside the
  // running program, else "DevStand". Only the last two cases write the NOTICE line.
  static std::string GetChannelNo();
};

// The number the channel file gives: its value when not empty, else the default code.
std::string ChannelNoFromFile(const std::string& channelFileValue);
// The channel number sent with an event, given the one held from earlier events and a fresh
// lookup: a fresh default code keeps a held non-empty number; any other fresh value replaces it.
std::string NextHeldChannelNo(const std::string& held, const std::string& fresh);
