// The release author's signing commands of task_plan: making a key, sealing, signing, verifying.
#pragma once

// Whether argument (argv[1]) names one of the release commands.
bool IsReleaseCommand(const wchar_t* argument);

// Runs the release command argv[1] with its arguments:
//   --make-key PRIVATE.pem       a new key pair; prints the public key for QOR_RELEASE_KEYS and its id
//   --seal TASKFILE --x86 PKG --x64 PKG --serial N --expires YYYY-MM-DDTHH:MM:SSZ
//                                writes the packages' digests and sizes, the serial and the expiry
//   --sign TASKFILE --key PRIVATE.pem   writes TASKFILE.sig
//   --verify TASKFILE [--public-key BASE64] [--highest-serial N]
//                                the installer's verdict, with the build's keys when none is given
// Exit code 0 on success (for --verify: the file verifies), 1 when --verify refuses the file, 2 for
// wrong arguments or a file that cannot be read or written.
int RunReleaseCommand(int argc, wchar_t** argv);
