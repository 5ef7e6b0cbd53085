// The process-wide table of the components the user chose: "studio", "assist", "unattend", "application".
#pragma once

#include <string>

// Inserts or updates the entry. Written on the UI thread before an install task starts only,
// so it takes no lock.
void SetComponentSelected(const std::string& name, bool selected);

// The entry's value; false for a name never set.
bool IsComponentSelected(const std::string& name);
