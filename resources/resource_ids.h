// Numbers of the installer's resources, shared by the resource script and the code.
#pragma once

// The program's icon group.
#define IDI_PROGRAM 107
// The skin archive (RT_RCDATA): window descriptions and pictures.
#define IDR_SKIN 124
#define IDR_UNINSTALL_TASKS 131
#define IDR_INSTALL_CONFIG 132
#define IDR_MODULE_DIRS 135
#define IDR_LANGUAGE_CN 141
#define IDR_LANGUAGE_CT 142
#define IDR_LANGUAGE_EN 143
#define IDR_LANGUAGE_JP 144
#define IDR_7ZIP_TOOLS 145
// The uninstall document of the 2023 product line; carried, never read.
#define IDR_UNINSTALL_TASKS_2023 146
#define IDR_CHANNEL_CODE 65535
