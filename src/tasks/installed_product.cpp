// Starting the installed product.
#include "tasks/installed_product.h"

#include "engine/product_paths.h"
#include "engine/pub_inst.h"
#include "log/log.h"
#include "util/file_utils.h"

// Starts one of two programs, chosen by whether the promotion file lies beside the installer. No
// separator is put between installPath and the program constant, so the two together have to
// supply it.
void StartInstalledProduct(const std::wstring& installPath, const char* caller) {
  if (FileExistsW(GetModuleFolderW() + kPromotionFile)) {
    CPubInst::DoRunExe(installPath + kAppManagerProgram, L"");
    LogNotice("%srun DEVAveDud.exe", caller);
  } else {
    CPubInst::DoRunExe(installPath + kStudioProgram, L"");
    LogNotice("%srun QORStudio.exe", caller);
  }
}
