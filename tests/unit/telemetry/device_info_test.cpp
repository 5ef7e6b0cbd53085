// Tests of the machine facts: the rules as tables, the machine queries under Wine.
#include "telemetry/device_info.h"

#include <windows.h>
#include <winioctl.h>

#include <cstddef>
#include <cstring>

#include <gtest/gtest.h>

namespace {

// Checks the rules that turn raw machine facts into reported values: adapter addresses, the device
// code, the virtual disk verdict, the system's name and the language codes. The rules take their
// facts as arguments, so tables of made-up machines can drive them without matching hardware.
// Three of the tests then call the query that reads the real machine, so those expectations depend
// on where the tests run. Each table is walked by one loop that adds the row's name or number to a
// failure.
TEST(AdapterChoiceTest, FirstPhysicalAdapterAndLastAdapter) {
  const AdapterFacts physical{"Intel(R) Ethernet", {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}};
  const AdapterFacts secondPhysical{"Realtek PCIe", {0x02, 0x11, 0x22, 0x33, 0x44, 0x55}};
  const AdapterFacts hyperV{"Hyper-V VIRTUAL Ethernet Adapter", {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}};
  // This description lacks the word "virtual", so a filter on that word alone would return
  // 005056C00008 for the row that lists it before the second physical adapter.
  const AdapterFacts vmware{"VMware Network Adapter VMnet8", {0x00, 0x50, 0x56, 0xC0, 0x00, 0x08}};
  // Six zero bytes and no bytes at all are separate ways to have no address, and the search for a
  // physical adapter must pass over both.
  const AdapterFacts zero{"Bluetooth Device", {0, 0, 0, 0, 0, 0}};
  const AdapterFacts noAddress{"Tunnel", {}};
  const struct {
    const char* name;
    std::vector<AdapterFacts> adapters;
    const char* first;
    // The last adapter is taken as it is: virtual ones count, and there is no step back to an
    // earlier one. With {hyperV, zero} the result is empty although hyperV has an address.
    const char* last;
  } cases[] = {
      {"physical first", {physical, hyperV}, "001A2B3C4D5E", "AABBCCDDEEFF"},
      {"virtual ones skipped in any case", {hyperV, vmware, secondPhysical}, "021122334455", "021122334455"},
      {"zero and empty addresses skipped", {zero, noAddress, physical}, "001A2B3C4D5E", "001A2B3C4D5E"},
      {"only virtual adapters", {vmware, hyperV}, "", "AABBCCDDEEFF"},
      {"last adapter all zero", {hyperV, zero}, "", ""},
      {"no adapter", {}, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FirstPhysicalAdapterAddress(c.adapters), c.first) << c.name;
    EXPECT_EQ(LastAdapterAddress(c.adapters), c.last) << c.name;
  }
}

TEST(DeviceCodeTest, IsTheMd5OfTheAddressText) {
  // A machine without a usable address hashes the empty text, so its code still has 32 digits.
  EXPECT_EQ(Md5HexUpper(""), "D41D8CD98F00B204E9800998ECF8427E");
  // The input is the twelve-character text, not the six address bytes, which would give another
  // digest.
  EXPECT_EQ(Md5HexUpper("021122334455"), "5D509E54F67FCBE18A1ACE4966BDA15B");

  // This machine: the code of whichever rule applies, the same on every call.
  const std::vector<AdapterFacts> adapters = ReadAdapterList();
  std::string address = FirstPhysicalAdapterAddress(adapters);
  // The last adapter is consulted only when no physical one is found. Repeating that order here
  // lets the check hold on whatever adapters the machine has.
  if (address.empty()) address = LastAdapterAddress(adapters);
  EXPECT_EQ(GetDeviceCode(), Md5HexUpper(address));
  EXPECT_EQ(GetDeviceCode(), GetDeviceCode());
}

// A descriptor as the storage query fills it, with the product text at the given offset.
std::vector<uint8_t> Descriptor(DWORD productOffset, const char* product, size_t size = 128) {
  // The zero fill ends any text that stops short of the buffer. At offset 120 of 128 only eight
  // characters fit, "QEMU HAR", and no terminator follows them.
  std::vector<uint8_t> bytes(size, 0);
  memcpy(bytes.data() + offsetof(STORAGE_DEVICE_DESCRIPTOR, ProductIdOffset), &productOffset, sizeof productOffset);
  // The offset must lie inside the buffer, or the unsigned subtraction below would wrap to a huge
  // length.
  if (product != nullptr && productOffset < size) {
    memcpy(bytes.data() + productOffset, product, std::min<size_t>(strlen(product), size - productOffset));
  }
  return bytes;
}

TEST(VirtualDiskTest, ProductIdentificationOfTheDescriptor) {
  const struct {
    const char* name;
    std::vector<uint8_t> descriptor;
    // How many bytes the reader may use, which can be fewer than the buffer holds. The text at
    // offset 100 is really there, yet with 60 received it must not be read. Twelve bytes end even
    // before the ProductIdOffset field, which starts at byte 16.
    size_t received;
    const char* productId;
    bool isVirtual;
  } cases[] = {
      {"qemu", Descriptor(40, "QEMU HARDDISK"), 128, "QEMU HARDDISK", true},
      {"mixed case qemu", Descriptor(40, "QeMu disk"), 128, "QeMu disk", true},
      {"virtual disk", Descriptor(40, "Virtual Disk"), 128, "Virtual Disk", true},
      {"vmware", Descriptor(40, "VMware Virtual S"), 128, "VMware Virtual S", true},
      {"vbox", Descriptor(40, "VBOX HARDDISK"), 128, "VBOX HARDDISK", true},
      {"real disk", Descriptor(40, "Samsung SSD 870"), 128, "Samsung SSD 870", false},
      {"no product", Descriptor(0, nullptr), 128, "", false},
      {"offset past the received bytes", Descriptor(100, "QEMU"), 60, "", false},
      {"unterminated text cut at the end", Descriptor(120, "QEMU HARDDISK"), 128, "QEMU HAR", true},
      {"short answer", Descriptor(40, "QEMU"), 12, "", false},
  };
  for (const auto& c : cases) {
    const std::string productId = DescriptorProductId(c.descriptor.data(), c.received);
    EXPECT_EQ(productId, c.productId) << c.name;
    // The verdict is taken from the extracted text, so a cut "QEMU HAR" still counts as virtual
    // and an empty text does not.
    EXPECT_EQ(IsVirtualDiskProduct(productId), c.isVirtual) << c.name;
  }
  // Wine answers the query without a product identification.
  EXPECT_EQ(GetVirtualMachineFlag(), "false");
}

TEST(OsNameTest, KernelVersionFirstThenTheVersionTable) {
  // Only the kernel facts are filled; the version call stays marked as it is by default, so these
  // rows must be answered from the kernel numbers alone.
  auto kernel = [](uint32_t major, uint32_t minor) {
    OsVersionFacts facts;
    facts.kernelVersionKnown = true;
    facts.kernelMajor = major;
    facts.kernelMinor = minor;
    return facts;
  };
  // The defaults describe an NT system on Intel, whose architecture constant is 0, without R2. A
  // row names only what differs.
  auto version = [](uint32_t major, uint32_t minor, uint8_t productType, uint16_t architecture = 0, int serverR2 = 0,
                    uint32_t platform = VER_PLATFORM_WIN32_NT) {
    OsVersionFacts facts;
    facts.versionInfoKnown = true;
    facts.major = major;
    facts.minor = minor;
    facts.productType = productType;
    facts.processorArchitecture = architecture;
    facts.serverR2 = serverR2;
    facts.platformId = platform;
    return facts;
  };
  // Both sources are known and disagree: 6.3 from the kernel, 6.2 from the version call. Asking
  // the table first would meet the numbers of Windows 8.
  OsVersionFacts windows81Both = kernel(6, 3);
  windows81Both.versionInfoKnown = true;
  windows81Both.major = 6;
  windows81Both.minor = 2;  // what the version call says to programs without a manifest
  const BYTE ws = VER_NT_WORKSTATION, server = VER_NT_SERVER;
  // Equal version numbers are separated by the other facts: 4.0 is NT 4 or 95 by platform, 5.2 on
  // AMD64 is XP x64 or Server 2003 by product type, and serverR2 selects the R2 name.
  const struct {
    const char* name;
    OsVersionFacts facts;
    const char* osName;
  } cases[] = {
      {"Windows 10 and 11", kernel(10, 0), "Microsoft Windows 10"},
      {"Windows 8.1 and Server 2012 R2", kernel(6, 3), "Microsoft Windows 8.1"},
      {"kernel 6.3 wins over the version call", windows81Both, "Microsoft Windows 8.1"},
      {"NT 4", version(4, 0, ws), "Microsoft Windows NT 4.0"},
      {"95", version(4, 0, 0, 0, 0, VER_PLATFORM_WIN32_WINDOWS), "Microsoft Windows 95"},
      {"98", version(4, 10, 0, 0, 0, VER_PLATFORM_WIN32_WINDOWS), "Microsoft Windows 98"},
      {"Me", version(4, 90, 0, 0, 0, VER_PLATFORM_WIN32_WINDOWS), "Microsoft Windows Me"},
      {"2000", version(5, 0, ws), "Microsoft Windows 2000"},
      {"XP", version(5, 1, ws), "Microsoft Windows XP"},
      {"XP x64", version(5, 2, ws, PROCESSOR_ARCHITECTURE_AMD64), "Microsoft Windows XP Professional x64 Edition"},
      {"Server 2003", version(5, 2, server, PROCESSOR_ARCHITECTURE_AMD64), "Microsoft Windows Server 2003"},
      {"Server 2003 R2", version(5, 2, server, PROCESSOR_ARCHITECTURE_INTEL, 1), "Microsoft Windows Server 2003 R2"},
      {"Vista", version(6, 0, ws), "Microsoft Windows Vista"},
      {"Server 2008", version(6, 0, server), "Microsoft Windows Server 2008"},
      {"7", version(6, 1, ws), "Microsoft Windows 7"},
      {"Server 2008 R2", version(6, 1, server), "Microsoft Windows Server 2008 R2"},
      {"8", version(6, 2, ws), "Microsoft Windows 8"},
      {"Server 2012", version(6, 2, server), "Microsoft Windows Server 2012"},
      {"unknown version", version(6, 4, ws), ""},
      {"nothing known", OsVersionFacts{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(OsNameFor(c.facts), c.osName) << c.name;
  // The test prefix is set to Windows 10.
  EXPECT_EQ(GetOsName(), "Microsoft Windows 10");
}

TEST(LanguageCodeTest, SystemAndUserLocales) {
  const struct {
    uint32_t locale;
    // Exact locales count here: 1033, 1028 and 1041 have codes of their own and the other rows
    // fall back to "cn", even British English and German.
    const char* osLanguage;
    // The fallback is the opposite one: the three Chinese locales give "cn" and the rest "en",
    // Japanese included.
    const char* userLanguage;
  } cases[] = {
      {1033, "en", "en"},  // English (United States)
      {2057, "cn", "en"},  // English (United Kingdom)
      {1028, "ct", "cn"},  // Chinese (Taiwan)
      {2052, "cn", "cn"},  // Chinese (PRC)
      {3076, "cn", "cn"},  // Chinese (Hong Kong)
      {1041, "jp", "en"},  // Japanese
      {1031, "cn", "en"},  // German
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OsLanguageCodeFor(c.locale), c.osLanguage) << c.locale;
    EXPECT_EQ(UserLanguageCodeFor(c.locale), c.userLanguage) << c.locale;
  }
}

}  // namespace
