// The automation and shell interfaces a shell extension implements: IDispatch (the base of
// a dual interface) and the shell's IContextMenu with its command information record. Only
// their shapes are here; nothing in this system drives them but its tests.
#pragma once

#include "platform/com/ComTypes.h"

using HMENU = void*;
using LCID = DWORD;
using DISPID = int32_t;
using UINT_PTR = uintptr_t;

// Automation's records; this system never fills them, so they stay opaque.
struct ITypeInfo;
struct DISPPARAMS;
struct VARIANT;
struct EXCEPINFO;

inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);

class IDispatch : public IUnknown {
public:
    virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
    virtual HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) = 0;
    virtual HRESULT GetIDsOfNames(REFIID iid, char** names, UINT count, LCID locale,
                                  DISPID* ids) = 0;
    virtual HRESULT Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* parameters,
                           VARIANT* result, EXCEPINFO* exception, UINT* argumentError) = 0;

protected:
    ~IDispatch() = default;
};

struct CMINVOKECOMMANDINFO {
    DWORD cbSize = 0;
    DWORD fMask = 0;
    HWND hwnd = nullptr;
    const char* lpVerb = nullptr;
    const char* lpParameters = nullptr;
    const char* lpDirectory = nullptr;
    int nShow = 0;
    DWORD dwHotKey = 0;
    HANDLE hIcon = nullptr;
};

class IContextMenu : public IUnknown {
public:
    virtual HRESULT QueryContextMenu(HMENU menu, UINT index, UINT firstCommand, UINT lastCommand,
                                     UINT flags) = 0;
    virtual HRESULT InvokeCommand(CMINVOKECOMMANDINFO* information) = 0;
    virtual HRESULT GetCommandString(UINT_PTR command, UINT type, UINT* reserved, char* name,
                                     UINT length) = 0;

protected:
    ~IContextMenu() = default;
};

extern const IID IID_IDispatch;
extern const IID IID_IContextMenu;
