// GDI+ for the toolkit: started once per process on first use.
#pragma once

// Starts GDI+ if it is not running yet; false when it cannot start (nothing then draws).
bool EnsureGdiplus();
