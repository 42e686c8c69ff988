#pragma once
// The Windows boundary of the project's texts: UTF-8 inside, UTF-16 at every Win32 call; and the
// system's error codes as the errno values every caller understands.
#include <windows.h>

#include <string>
#include <string_view>

namespace quorlan::win32 {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view wide);
// The errno value nearest to a Win32 error (EIO for one without a near match).
int ErrnoFrom(DWORD error);

}  // namespace quorlan::win32
