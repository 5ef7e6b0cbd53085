// The text of the release keys a program trusts (the QOR_RELEASE_KEYS form: up to two base64 DER
// P-256 public keys, comma-separated; "" for none).
#pragma once

// The build's setting, from an object of qor_net generated at configure time. A test program that
// must trust the test release keys links an object of its own defining this function, which the
// linker then takes instead of the library's; the installer and every other program take the
// build's.
const char* ReleaseKeysSetting();
