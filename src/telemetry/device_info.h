// Facts about the machine sent with every install event: device code, virtual-disk flag, system
// name and language codes. The rules are pure functions over plain values; the machine queries
// around them only gather those values. Nothing here throws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One network adapter as the adapter list reports it.
struct AdapterFacts {
  std::string description;
  std::vector<uint8_t> address;  // the hardware address, as many bytes as its length says
};

// The hardware address as upper-case hexadecimal without separators, or "" when it is empty or
// all zero.
std::string AdapterAddressText(const std::vector<uint8_t>& address);
// The address text of the first adapter, in list order, whose description does not contain
// "virtual" or "vmware" (any case) and whose address is not all zero; "" when there is none.
std::string FirstPhysicalAdapterAddress(const std::vector<AdapterFacts>& adapters);
// The address text of the last adapter whatever its description; "" for an empty list or an
// all-zero address.
std::string LastAdapterAddress(const std::vector<AdapterFacts>& adapters);
// The MD5 digest of the text's bytes as 32 upper-case hexadecimal digits.
std::string Md5HexUpper(const std::string& text);

// The adapters of the machine; empty when the adapter list cannot be read.
std::vector<AdapterFacts> ReadAdapterList();
// The address text of the first suitable adapter of the machine, or "".
std::string GetMacAddress();
// The address text of the machine's last adapter, or "".
std::string GetLastAdapterMacAddress();
// MD5 of GetMacAddress(), or of GetLastAdapterMacAddress() when that is empty, in upper-case
// hexadecimal (the MD5 of nothing on a machine without adapters).
std::string GetDeviceCode();

// The product identification of a storage device descriptor received in the first receivedSize
// bytes of descriptor: the zero-terminated text at the descriptor's product-id offset, cut at the
// received bytes; "" for an offset of 0, an offset outside the received bytes or a short buffer.
std::string DescriptorProductId(const uint8_t* descriptor, size_t receivedSize);
// True when the product identification names a virtual disk: it contains "qemu", "virtual",
// "vmware" or "vbox" in any case.
bool IsVirtualDiskProduct(const std::string& productId);
// "true" when the first physical disk's product identification names a virtual disk; "false"
// otherwise, also when the disk cannot be opened or queried.
std::string GetVirtualMachineFlag();

// The version facts the system name is chosen by.
struct OsVersionFacts {
  bool kernelVersionKnown = false;  // the kernel's own version numbers could be read
  uint32_t kernelMajor = 0;
  uint32_t kernelMinor = 0;
  bool versionInfoKnown = false;  // the extended version information could be read
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t platformId = 0;             // VER_PLATFORM_WIN32_NT or VER_PLATFORM_WIN32_WINDOWS
  uint8_t productType = 0;             // VER_NT_WORKSTATION, ...
  uint16_t processorArchitecture = 0;  // PROCESSOR_ARCHITECTURE_*
  int serverR2 = 0;                    // GetSystemMetrics(SM_SERVERR2)
};
// The marketing name of the system ("Microsoft Windows 10", ...), or "" outside the known table.
std::string OsNameFor(const OsVersionFacts& facts);
// The marketing name of this machine's system, or "".
std::string GetOsName();

// The language code of a system default locale: "en" for 1033, "ct" for 1028, "cn" for 2052,
// "jp" for 1041, "cn" for every other locale.
std::string OsLanguageCodeFor(uint32_t localeId);
// The language code of a user default locale: "cn" when its primary language is Chinese, else "en".
std::string UserLanguageCodeFor(uint32_t localeId);
// The codes of this machine's system and user default locales.
std::string GetOsLanguageCode();
std::string GetUserLanguageCode();
// Makes GetUserLanguageCode answer code ("cn" or "en") instead of the user's language, for the
// texts and the task file an administrator chose; set before the first text is read. "" undoes it.
void SetUserLanguageOverride(const std::string& code);
