// The entry's types on a system that has no Windows headers.
#pragma once

using HINSTANCE = void*;
using LPSTR = char*;
#define WINAPI
