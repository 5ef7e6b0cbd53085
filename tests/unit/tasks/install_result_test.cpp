// Tests of the failure table and its error document, byte for byte.
#include "tasks/install_result.h"

#include <gtest/gtest.h>

namespace {

// Checks the table of install failures, which gives each code a key and a description, and the
// JSON document made from it. The document joins the code's row, the caller's message and the
// members of an optional base document. Codes outside the table get the texts of code 0 but keep
// their own number. Documents are compared as raw bytes, so member order, UTF-8 text and the final
// newline all count.
TEST(InstallErrorJsonTest, DocumentsByteForByte) {
  const struct {
    const char* name;
    int32_t code;
    std::string message;
    // Extra members of the base are carried over, except "ret": {"index":3,"ret":0} leaves only
    // index. Where names collide, the row and the message win, so a base code of 99 still comes
    // out as 6. An empty object or an array adds nothing.
    std::string base;
    // Members stand in alphabetical order, which is why index comes before msg and zz after it.
    std::string document;
  } cases[] = {
      {"download", 7, "RPASetupData.rbz", "",
       "{\"code\":7,\"code_desc\":\"Install_ErrorCode_Download\",\"desc\":\"\xE4\xB8\x8B\xE8\xBD\xBD\xE5\xA4\xB1"
       "\xE8\xB4\xA5\",\"msg\":\"RPASetupData.rbz\"}\n"},
      {"failed list keeps its index, not its ret", 9, "install task failure", "{\"index\":3,\"ret\":0}\n",
       "{\"code\":9,\"code_desc\":\"Install_ErrorCode_InstallTask\",\"desc\":\"\xE5\xAE\x89\xE8\xA3\x85\xE5\xA4\xB1"
       "\xE8\xB4\xA5\",\"index\":3,\"msg\":\"install task failure\"}\n"},
      {"unknown 0", 0, "x", "",
       "{\"code\":0,\"code_desc\":\"Install_ErrorCode_None\",\"desc\":\"\xE6\x9C\xAA\xE7\x9F"
       "\xA5\xE9\x94\x99\xE8\xAF\xAF\",\"msg\":\"x\"}\n"},
      {"unknown 12", 12, "", "",
       "{\"code\":12,\"code_desc\":\"Install_ErrorCode_None\",\"desc\":\"\xE6\x9C\xAA\xE7"
       "\x9F\xA5\xE9\x94\x99\xE8\xAF\xAF\",\"msg\":\"\"}\n"},
      {"short base ignored", 1, "make install dir failure", "{}",
       "{\"code\":1,\"code_desc\":\"Install_ErrorCode_MakeDir\",\"desc\":\"\xE5\x88\x9B\xE5\xBB\xBA\xE6\x96\x87\xE4"
       "\xBB\xB6\xE7\x9B\xAE\xE5\xBD\x95\xE5\xA4\xB1\xE8\xB4\xA5\",\"msg\":\"make install dir failure\"}\n"},
      {"base that is no object", 4, "a.task", "[1,2,3]",
       "{\"code\":4,\"code_desc\":\"Install_ErrorCode_Invalid_Config\",\"desc\":\"\xE6\x97\xA0\xE6\x95\x88\xE7\x9A"
       "\x84\xE9\x85\x8D\xE7\xBD\xAE\",\"msg\":\"a.task\"}\n"},
      {"base members cannot replace the row's", 6, "m", "{\"code\":99,\"msg\":\"old\",\"zz\":\"kept\"}",
       "{\"code\":6,\"code_desc\":\"Install_ErrorCode_ReadFile\",\"desc\":\"\xE8\xAF\xBB\xE5\x8F\x96\xE6\x96\x87\xE4"
       "\xBB\xB6\xE5\xA4\xB1\xE8\xB4\xA5\",\"msg\":\"m\",\"zz\":\"kept\"}\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(MakeInstallErrorJson(c.code, c.message, c.base), c.document) << c.name;
}

TEST(InstallErrorJsonTest, EveryRowHasItsKey) {
  // The position is the error code, so keys[7] belongs to the download failure. A new code needs
  // its key here at the same index, because the loop below reads up to kInstallErrorCodeCount.
  const char* keys[] = {"Install_ErrorCode_None",           "Install_ErrorCode_MakeDir",
                        "Install_ErrorCode_ReadResource",   "Install_ErrorCode_ReleaseResource",
                        "Install_ErrorCode_Invalid_Config", "Install_ErrorCode_Unzip",
                        "Install_ErrorCode_ReadFile",       "Install_ErrorCode_Download",
                        "Install_ErrorCode_InitTask",       "Install_ErrorCode_InstallTask",
                        "Install_ErrorCode_EndTask",        "Install_ErrorCode_UninstallTask"};
  for (int code = 0; code < kInstallErrorCodeCount; ++code) EXPECT_STREQ(InstallErrorKey(code), keys[code]) << code;
  // A negative code must fall back like one past the end, not index the table.
  EXPECT_STREQ(InstallErrorKey(-1), "Install_ErrorCode_None");
  EXPECT_EQ(InstallErrorDescription(11),
            "\xE5\x8D\xB8\xE8\xBD\xBD\xE4\xBB\xBB\xE5\x8A\xA1\xE6\x89\xA7\xE8\xA1\x8C"
            "\xE5\xA4\xB1\xE8\xB4\xA5");
}

}  // namespace
