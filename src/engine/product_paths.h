// The names of the installed product's files that the check, the install, the wizard and the
// product setup share.
#pragma once

// The designer, below the install folder.
inline constexpr wchar_t kStudioProgram[] = L"\\Studio\\QORStudio.exe";

// The application manager, below the install folder: started instead of the designer when the
// installer carries a promotion file.
inline constexpr wchar_t kAppManagerProgram[] = L"\\AppManager\\DEVAveDud.exe";

// The promotion package file: its name beside the installer program and in the install folder's
// Config folder.
inline constexpr wchar_t kPromotionFile[] = L"promotion_package_config.json";
