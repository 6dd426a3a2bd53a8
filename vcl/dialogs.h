#pragma once

#include <string>

// A modal notice with one OK button, captioned with the application's title.
// Returns once the user has dismissed it.
void ShowMessage(const std::string& text);
