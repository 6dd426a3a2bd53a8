// The entry's types come from Windows itself.
#pragma once

#include <windows.h>
