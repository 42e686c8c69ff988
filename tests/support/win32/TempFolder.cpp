/*
 * Makes a folder named quorlan-test- plus six random letters or digits under the Windows temporary
 * path. It tries up to 100 pseudo-random names and stops early on any error other than a name that
 * already exists.
 */
#include <windows.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "TempDir.h"

namespace quorlan::test {

std::string MakeTempFolder() {
    wchar_t temp[MAX_PATH + 1] = {};
    // GetTempPathW returns the length it needs when the buffer is too small, so a result above
    // MAX_PATH also counts as failure.
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
    if (n == 0 || n > MAX_PATH)
        throw std::runtime_error("no temporary folder");
    auto seed = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count() ^ ::GetCurrentProcessId());
    for (int attempt = 0; attempt < 100; ++attempt) {
        // A multiply-add step moves the seed forward, so each attempt tries a different name.
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        std::wstring name = std::wstring(temp) + L"quorlan-test-";
        for (int i = 0; i < 6; ++i)
            name += L"abcdefghijklmnopqrstuvwxyz0123456789"[(seed >> (10 + 5 * i)) % 36];
        if (::CreateDirectoryW(name.c_str(), nullptr)) {
            // The temporary folder's own path is plain letters on every system we test on.
            return std::string(name.begin(), name.end());
        }
        // Only a name clash leads to another try; any other error goes straight to the throw
        // below.
        if (::GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    throw std::runtime_error("cannot make a folder in the temporary folder");
}

}  // namespace quorlan::test
