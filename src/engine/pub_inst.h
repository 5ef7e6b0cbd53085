// CPubInst: the machine operations the task dispatcher calls, gathered from their areas.
#pragma once

#include "engine/archive_ops.h"
#include "engine/disk_space.h"
#include "engine/file_ops.h"
#include "engine/ini_ops.h"
#include "engine/package_config.h"
#include "engine/installed_version.h"
#include "engine/process_ops.h"
#include "engine/registry_ops.h"
#include "engine/robot_packages.h"
#include "engine/service_ops.h"
#include "engine/shortcut_ops.h"
#include "telemetry/channel.h"

// Every operation is a static member of its area's class; CPubInst::DoKillEXE and the others name
// them as the product's logs and task engine do.
class CPubInst : public CServiceOps,
                 public CArchiveOps,
                 public CDiskSpaceOps,
                 public CPackageConfigOps,
                 public CRobotPackageOps,
                 public CProcessOps,
                 public CFileOps,
                 public CShortcutOps,
                 public CRegistryOps,
                 public CIniOps,
                 public CInstalledVersion,
                 public CChannelInfo {};
