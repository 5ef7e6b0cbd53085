// Starting the installed product: the check does it when a newer release is already installed,
// the wizard's finish button after an install.
#pragma once

#include <string>

// The caller name the product's log lines of the start carry, from the check and the wizard alike.
inline constexpr char kCheckInstallEnvirCaller[] = "MiniInitTask::CheckInstallEnvir";

// Starts the product installed in installPath without waiting: the application manager when the
// promotion file lies beside the installer program, else the designer. Logs
// "<caller>run DEVAveDud.exe" or "<caller>run QORStudio.exe" (NOTICE) after the start; whether the
// program started is not reported.
void StartInstalledProduct(const std::wstring& installPath, const char* caller);
