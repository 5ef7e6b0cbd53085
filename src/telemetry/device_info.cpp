// Device code, virtual-disk flag, system name and language codes of the machine.
#include "telemetry/device_info.h"

#include <windows.h>
#include <iphlpapi.h>
#include <winioctl.h>

#include <openssl/evp.h>

#include <cstddef>
#include <cstdio>
#include <memory>

#include "util/scoped_handle.h"

namespace {

// Gathers facts about the machine and turns them into the short texts an event carries. The
// functions that call the system fill plain values, and separate rule functions decide on those
// values alone. Adapter data runs from ReadAdapterList through the address rules into an MD5 text,
// disk data through DescriptorProductId to "true" or "false", and version data through OsNameFor
// to a name. A failed query shows up as an empty or default value, not as an error. The language
// override is the only state kept between calls.
constexpr char kPhysicalDrive0[] = "\\\\.\\PhysicalDrive0";
// The descriptor bytes the virtual-disk query asks for.
constexpr DWORD kDescriptorBufferSize = 128;
constexpr LANGID kLocaleEnglishUs = 1033;
constexpr LANGID kLocaleChineseTaiwan = 1028;
constexpr LANGID kLocaleChinesePrc = 2052;
constexpr LANGID kLocaleJapanese = 1041;

// Changes only the bytes A to Z, so the result does not depend on the locale and the bytes of
// non-ASCII characters stay as they are.
std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The search is case-sensitive: callers pass text from LowerAscii, so the words must be written in
// lower case or they can never match.
bool ContainsAny(const std::string& text, std::initializer_list<const char*> words) {
  for (const char* word : words) {
    if (text.find(word) != std::string::npos) return true;
  }
  return false;
}

// Writes the high four bits of a byte first and keeps leading zeros: the bytes 0x0A 0xF3 give
// "0AF3".
std::string HexUpper(const uint8_t* bytes, size_t count) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return text;
}

}  // namespace

std::string AdapterAddressText(const std::vector<uint8_t>& address) {
  for (uint8_t byte : address) {
    // One non-zero byte is enough, and then the whole address is written, zero bytes included. An
    // empty address never enters the loop and ends in "".
    if (byte != 0) return HexUpper(address.data(), address.size());
  }
  return {};
}

std::string FirstPhysicalAdapterAddress(const std::vector<AdapterFacts>& adapters) {
  for (const AdapterFacts& adapter : adapters) {
    if (ContainsAny(LowerAscii(adapter.description), {"virtual", "vmware"})) continue;
    std::string text = AdapterAddressText(adapter.address);
    // An adapter with an all-zero address does not end the search; the next one in the list is
    // tried.
    if (!text.empty()) return text;
  }
  return {};
}

std::string LastAdapterAddress(const std::vector<AdapterFacts>& adapters) {
  // Only the last entry counts. If its address is all zero the result is "", even when an earlier
  // adapter has a usable address.
  return adapters.empty() ? std::string() : AdapterAddressText(adapters.back().address);
}

std::string Md5HexUpper(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &digestLength, EVP_md5(), nullptr) != 1) return {};
  // An MD5 digest has 16 bytes, so digestLength cuts the larger buffer to 32 digits.
  return HexUpper(digest, digestLength);
}

std::vector<AdapterFacts> ReadAdapterList() {
  ULONG size = 0;
  // The call without a buffer only asks for the size, so ERROR_BUFFER_OVERFLOW is the expected
  // answer here. Any other result, such as the one for a machine without adapters, gives an empty
  // list.
  if (GetAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW || size == 0) return {};
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size]);
  if (!buffer) return {};
  auto* first = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.get());
  // The list can grow between the two calls; the buffer is then too small, this call fails and the
  // result is an empty list.
  if (GetAdaptersInfo(first, &size) != ERROR_SUCCESS) return {};
  std::vector<AdapterFacts> adapters;
  for (const IP_ADAPTER_INFO* adapter = first; adapter != nullptr; adapter = adapter->Next) {
    // Address is a fixed array of MAX_ADAPTER_ADDRESS_LENGTH bytes, so a larger reported length is
    // cut to keep the copy inside it.
    const UINT length =
        adapter->AddressLength < MAX_ADAPTER_ADDRESS_LENGTH ? adapter->AddressLength : MAX_ADAPTER_ADDRESS_LENGTH;
    // Description and address are copied because the entries point into buffer, which is freed on
    // return.
    adapters.push_back({adapter->Description, std::vector<uint8_t>(adapter->Address, adapter->Address + length)});
  }
  return adapters;
}

std::string GetMacAddress() { return FirstPhysicalAdapterAddress(ReadAdapterList()); }

std::string GetLastAdapterMacAddress() { return LastAdapterAddress(ReadAdapterList()); }

std::string GetDeviceCode() {
  // One adapter list for both rules.
  const std::vector<AdapterFacts> adapters = ReadAdapterList();
  std::string address = FirstPhysicalAdapterAddress(adapters);
  // The fallback ignores descriptions: on a machine whose only adapter is called "VMware ...", the
  // first rule gives "" and that adapter's address is hashed after all.
  if (address.empty()) address = LastAdapterAddress(adapters);
  return Md5HexUpper(address);
}

std::string DescriptorProductId(const uint8_t* descriptor, size_t receivedSize) {
  constexpr size_t kOffsetField = offsetof(STORAGE_DEVICE_DESCRIPTOR, ProductIdOffset);
  // The offset field must have been received completely before it is read: it starts at byte 16
  // and takes 4 bytes, so fewer than 20 received bytes give "".
  if (descriptor == nullptr || receivedSize < kOffsetField + sizeof(DWORD)) return {};
  DWORD offset = 0;
  // Copied byte by byte because descriptor is a plain byte pointer with no promised alignment for
  // a DWORD.
  memcpy(&offset, descriptor + kOffsetField, sizeof(offset));
  // This check also keeps receivedSize - offset below from wrapping around.
  if (offset == 0 || offset >= receivedSize) return {};
  const char* text = reinterpret_cast<const char*>(descriptor + offset);
  // The text may lack its terminator within the received bytes. With 128 bytes received and an
  // offset of 40, at most 88 bytes are looked at.
  return std::string(text, strnlen(text, receivedSize - offset));
}

bool IsVirtualDiskProduct(const std::string& productId) {
  return ContainsAny(LowerAscii(productId), {"qemu", "virtual", "vmware", "vbox"});
}

std::string GetVirtualMachineFlag() {
  // An access of 0 is enough to query device properties and needs no right to read the disk. Both
  // share flags are given because the system already has the disk open.
  ScopedKernelHandle disk(
      CreateFileA(kPhysicalDrive0, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!disk.valid()) return "false";
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = StorageDeviceProperty;
  query.QueryType = PropertyStandardQuery;
  uint8_t descriptor[kDescriptorBufferSize] = {};
  DWORD received = 0;
  if (!DeviceIoControl(disk.get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), descriptor, sizeof(descriptor),
                       &received, nullptr)) {
    return "false";
  }
  // Only the received count is passed on, so the untouched zero bytes of the buffer are never
  // taken for descriptor data.
  return IsVirtualDiskProduct(DescriptorProductId(descriptor, received)) ? "true" : "false";
}

std::string OsNameFor(const OsVersionFacts& facts) {
  // The kernel's numbers come first because GetVersionExW answers 6.2 on Windows 8.1 and later to
  // a program whose manifest does not declare support for them; the table below would then say
  // "Microsoft Windows 8". Other kernel versions fall through to the table.
  if (facts.kernelVersionKnown) {
    if (facts.kernelMajor == 6 && facts.kernelMinor == 3) return "Microsoft Windows 8.1";
    if (facts.kernelMajor == 10 && facts.kernelMinor == 0) return "Microsoft Windows 10";
  }
  if (!facts.versionInfoKnown) return {};
  const bool workstation = facts.productType == VER_NT_WORKSTATION;
  // Joins both numbers into one case label: 6.1 becomes 601 and 5.2 becomes 502.
  const uint32_t version = facts.major * 100 + facts.minor;
  switch (version) {
    case 400:
      // NT 4.0 and Windows 95 share version 4.0, so only the platform tells them apart.
      if (facts.platformId == VER_PLATFORM_WIN32_NT) return "Microsoft Windows NT 4.0";
      if (facts.platformId == VER_PLATFORM_WIN32_WINDOWS) return "Microsoft Windows 95";
      return {};
    case 410:
      return "Microsoft Windows 98";
    case 490:
      return "Microsoft Windows Me";
    case 500:
      return "Microsoft Windows 2000";
    case 501:
      return "Microsoft Windows XP";
    case 502:
      if (workstation && facts.processorArchitecture == PROCESSOR_ARCHITECTURE_AMD64) {
        return "Microsoft Windows XP Professional x64 Edition";
      }
      return facts.serverR2 == 0 ? "Microsoft Windows Server 2003" : "Microsoft Windows Server 2003 R2";
    case 600:
      return workstation ? "Microsoft Windows Vista" : "Microsoft Windows Server 2008";
    case 601:
      return workstation ? "Microsoft Windows 7" : "Microsoft Windows Server 2008 R2";
    case 602:
      return workstation ? "Microsoft Windows 8" : "Microsoft Windows Server 2012";
    default:
      return {};
  }
}

std::string GetOsName() {
  OsVersionFacts facts;
  using RtlGetNtVersionNumbersCall = void(WINAPI*)(DWORD*, DWORD*, DWORD*);
  // ntdll.dll is loaded in every Windows process, so its handle is only looked up and must not be
  // freed. The function is found by name at run time; if it is absent, kernelVersionKnown stays
  // false and the table decides.
  if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
    auto versionNumbers = reinterpret_cast<RtlGetNtVersionNumbersCall>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetNtVersionNumbers")));
    if (versionNumbers != nullptr) {
      DWORD major = 0, minor = 0, build = 0;
      versionNumbers(&major, &minor, &build);
      facts.kernelVersionKnown = true;
      facts.kernelMajor = major;
      facts.kernelMinor = minor;
    }
  }
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  facts.processorArchitecture = system.wProcessorArchitecture;
  OSVERSIONINFOEXW version{};
  // The size must be set before the call: it tells GetVersionExW that the extended structure,
  // which holds the product type, is wanted.
  version.dwOSVersionInfoSize = sizeof(version);
  if (GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version))) {
    facts.versionInfoKnown = true;
    facts.major = version.dwMajorVersion;
    facts.minor = version.dwMinorVersion;
    facts.platformId = version.dwPlatformId;
    facts.productType = version.wProductType;
  }
  facts.serverR2 = GetSystemMetrics(SM_SERVERR2);
  return OsNameFor(facts);
}

std::string OsLanguageCodeFor(uint32_t localeId) {
  switch (localeId) {
    case kLocaleEnglishUs:
      return "en";
    case kLocaleChineseTaiwan:
      return "ct";
    case kLocaleChinesePrc:
      return "cn";
    case kLocaleJapanese:
      return "jp";
    // Whole locale numbers are compared, so a regional variant such as 2057 (English, United
    // Kingdom) ends here and gives "cn", not "en".
    default:
      return "cn";
  }
}

std::string UserLanguageCodeFor(uint32_t localeId) {
  // Only the low 10 bits, the primary language, count: 1028 (0x404) and 2052 (0x804) both leave 4,
  // Chinese. Taiwan is therefore "cn" here, but "ct" in OsLanguageCodeFor.
  return PRIMARYLANGID(LANGIDFROMLCID(localeId)) == LANG_CHINESE ? "cn" : "en";
}

std::string GetOsLanguageCode() { return OsLanguageCodeFor(GetSystemDefaultLCID()); }

namespace {
std::string g_userLanguageOverride;
}  // namespace

std::string GetUserLanguageCode() {
  // Looked up on each call, so a new override takes effect at once. It is handed back as stored,
  // without a check against the known codes.
  return g_userLanguageOverride.empty() ? UserLanguageCodeFor(GetUserDefaultLCID()) : g_userLanguageOverride;
}

void SetUserLanguageOverride(const std::string& code) { g_userLanguageOverride = code; }
