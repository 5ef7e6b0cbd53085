// The application manifest of the program as built: the shipped 32-bit build and the test build
// both carry it, read from their own bytes the way the loader reads it.
#include <windows.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include "test_http_server.h"
#include "util/file_utils.h"
#include "util/string_utils.h"

namespace {

// The RT_MANIFEST 1 resource of a program file, without running it; "" when it has none.
std::string ManifestOf(const std::wstring& program) {
  // Mapped as data, the file runs no code and needs no matching bitness, so the 32-bit build can
  // be read from a test of either kind.
  const HMODULE module =
      LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  // A file that cannot be opened gives the same empty text as one without a manifest; the caller's
  // check for empty text fails on both.
  if (module == nullptr) return {};
  std::string text;
  if (const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST)) {
    if (const HGLOBAL loaded = LoadResource(module, found)) {
      // The resource carries no terminating zero, so its length comes from SizeofResource. The
      // bytes belong to the mapped module and must be copied before FreeLibrary.
      text.assign(static_cast<const char*>(LockResource(loaded)), SizeofResource(module, found));
    }
  }
  FreeLibrary(module);
  return text;
}

// The first child element of parent with that name, whatever its namespace prefix.
const tinyxml2::XMLElement* Child(const tinyxml2::XMLElement* parent, const char* name) {
  // Accepting null lets lookups be chained: a missing element anywhere on a path comes out as null
  // at its end.
  if (parent == nullptr) return nullptr;
  for (const tinyxml2::XMLElement* child = parent->FirstChildElement(); child != nullptr;
       child = child->NextSiblingElement()) {
    const std::string element = child->Name();
    const size_t colon = element.find(':');
    // With a prefix, "asmv3:application" is compared as "application"; without a colon the whole
    // name is compared.
    if ((colon == std::string::npos ? element : element.substr(colon + 1)) == name) return child;
  }
  return nullptr;
}

// Takes the first match at each level and never goes back to try a later sibling.
const tinyxml2::XMLElement* Descend(const tinyxml2::XMLElement* from, std::initializer_list<const char*> names) {
  for (const char* name : names) from = Child(from, name);
  return from;
}

std::string TextOf(const tinyxml2::XMLElement* element) {
  return element != nullptr && element->GetText() != nullptr ? element->GetText() : "";
}

std::string AttributeOf(const tinyxml2::XMLElement* element, const char* name) {
  const char* value = element != nullptr ? element->Attribute(name) : nullptr;
  return value != nullptr ? value : "";
}

TEST(ProgramManifestTest, BothBuildsRunElevatedPerMonitorAwareWithCommonControls6) {
  const char* release = std::getenv("QOR_TEST_RELEASE_PROGRAM");
  // A std::string cannot be built from null, so an unset variable is passed on as empty text.
  REQUIRE_PEER(std::string(release != nullptr ? release : ""), "QOR_TEST_RELEASE_PROGRAM");
  const struct {
    const char* name;
    std::wstring program;
  } builds[] = {
      {"the shipped build", Utf8ToWide(release)},
      {"the test build", GetModuleFolderW() + L"QORMiniSetup.exe"},
  };
  // Compared as a whole set: a missing id fails and so does an additional one, while their order
  // in the manifest does not matter.
  const std::set<std::string> windows7To11 = {
      "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
      "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"};
  for (const auto& build : builds) {
    const std::string manifest = ManifestOf(build.program);
    // The ASSERT checks leave the test at once, so a first build without a readable manifest keeps
    // the second from being examined.
    ASSERT_FALSE(manifest.empty()) << build.name << ": no manifest in " << WideToUtf8(build.program);
    tinyxml2::XMLDocument document;
    ASSERT_EQ(document.Parse(manifest.data(), manifest.size()), tinyxml2::XML_SUCCESS) << build.name;
    const tinyxml2::XMLElement* assembly = document.RootElement();
    ASSERT_NE(assembly, nullptr) << build.name;
    EXPECT_STREQ(assembly->Name(), "assembly") << build.name;

    const tinyxml2::XMLElement* level =
        Descend(assembly, {"trustInfo", "security", "requestedPrivileges", "requestedExecutionLevel"});
    EXPECT_EQ(AttributeOf(level, "level"), "requireAdministrator") << build.name;
    // An absent attribute reads as "", so uiAccess has to be written out as false to pass.
    EXPECT_EQ(AttributeOf(level, "uiAccess"), "false") << build.name;

    std::set<std::string> systems;
    const tinyxml2::XMLElement* application = Descend(assembly, {"compatibility", "application"});
    // Only the start is looked up by name. Every later sibling counts too, and one without an Id
    // would add "" and break the comparison below.
    for (const tinyxml2::XMLElement* os = Child(application, "supportedOS"); os != nullptr;
         os = os->NextSiblingElement()) {
      systems.insert(AttributeOf(os, "Id"));
    }
    EXPECT_EQ(systems, windows7To11) << build.name;

    // This application element lies directly under the assembly, apart from the one inside
    // compatibility above.
    const tinyxml2::XMLElement* settings = Descend(assembly, {"application", "windowsSettings"});
    EXPECT_EQ(TextOf(Child(settings, "dpiAware")), "true/pm") << build.name;
    EXPECT_EQ(TextOf(Child(settings, "dpiAwareness")), "PerMonitorV2, PerMonitor") << build.name;
    // Paths stay within MAX_PATH throughout the program: it must not claim otherwise.
    EXPECT_EQ(Child(settings, "longPathAware"), nullptr) << build.name;

    // Descend follows the first dependency only, so the common controls must be the first one
    // listed.
    const tinyxml2::XMLElement* controls = Descend(assembly, {"dependency", "dependentAssembly", "assemblyIdentity"});
    EXPECT_EQ(AttributeOf(controls, "name"), "Microsoft.Windows.Common-Controls") << build.name;
    EXPECT_EQ(AttributeOf(controls, "version"), "6.0.0.0") << build.name;
    EXPECT_EQ(AttributeOf(controls, "publicKeyToken"), "6595b64144ccf1df") << build.name;
  }
}

}  // namespace
