// Reads a shell link (.lnk) the way Windows does, through the shell's own IShellLinkW, and
// prints what it starts, one field a line in UTF-8:
//
//   shortcut-info.exe FILE.lnk
//   target=C:\...\quorlan.exe
//   arguments=--user-folder
//   folder=C:\...
//   description=...
//
// Exit status 1 with a line on stderr when the link cannot be read.
#include <windows.h>
// After windows.h.
#include <objbase.h>
#include <shlobj.h>

#include <cstdio>
#include <string>

namespace {

std::string Utf8(const wchar_t* text) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1)
        return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(n - 1));
    return out;
}

int Fail(const char* what, HRESULT result) {
    std::fprintf(stderr, "shortcut-info: %s failed (0x%08lx)\n", what,
                 static_cast<unsigned long>(result));
    return 1;
}

int Read(const wchar_t* file) {
    IShellLinkW* link = nullptr;
    HRESULT r = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link));
    if (FAILED(r))
        return Fail("CoCreateInstance(ShellLink)", r);
    IPersistFile* persist = nullptr;
    r = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist));
    if (FAILED(r)) {
        link->Release();
        return Fail("QueryInterface(IPersistFile)", r);
    }
    int status = 0;
    r = persist->Load(file, STGM_READ);
    if (FAILED(r)) {
        status = Fail("IPersistFile::Load", r);
    } else {
        wchar_t text[INFOTIPSIZE] = {};
        // The raw path: a link's target as it is stored, without environment strings expanded.
        if (FAILED(r = link->GetPath(text, INFOTIPSIZE, nullptr, SLGP_RAWPATH)))
            status = Fail("GetPath", r);
        std::printf("target=%s\n", Utf8(text).c_str());
        text[0] = L'\0';
        if (FAILED(r = link->GetArguments(text, INFOTIPSIZE)))
            status = Fail("GetArguments", r);
        std::printf("arguments=%s\n", Utf8(text).c_str());
        text[0] = L'\0';
        if (FAILED(r = link->GetWorkingDirectory(text, INFOTIPSIZE)))
            status = Fail("GetWorkingDirectory", r);
        std::printf("folder=%s\n", Utf8(text).c_str());
        text[0] = L'\0';
        if (FAILED(r = link->GetDescription(text, INFOTIPSIZE)))
            status = Fail("GetDescription", r);
        std::printf("description=%s\n", Utf8(text).c_str());
    }
    persist->Release();
    link->Release();
    return status;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: shortcut-info FILE.lnk\n");
        return 2;
    }
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(com))
        return Fail("CoInitializeEx", com);
    const int status = Read(argv[1]);
    ::CoUninitialize();
    return status;
}
