// The COM class KyComDS4.KyFindHandler: a shell find extension that starts the maker's
// desktop search program where it is installed. It adds no menu item and keeps no state.
#pragma once

#include "platform/com/ShellInterfaces.h"

#include <atomic>
#include <string>

// The handler's own dual interface, with no operations beyond IDispatch's.
class IKyFindHandler : public IDispatch {
protected:
    ~IKyFindHandler() = default;
};

class TKyFindHandlerImpl final : public IKyFindHandler, public IContextMenu {
public:
    // The two editions of the desktop program, looked for in this order.
    static constexpr const char* ProfessionalEdition = "KestroDesk Professional";
    static constexpr const char* StandardEdition = "KestroDesk Standard";

    TKyFindHandlerImpl();
    ~TKyFindHandlerImpl();
    TKyFindHandlerImpl(const TKyFindHandlerImpl&) = delete;
    TKyFindHandlerImpl& operator=(const TKyFindHandlerImpl&) = delete;

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID iid, char** names, UINT count, LCID locale, DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* parameters,
                   VARIANT* result, EXCEPINFO* exception, UINT* argumentError) override;

    HRESULT QueryContextMenu(HMENU menu, UINT index, UINT firstCommand, UINT lastCommand,
                             UINT flags) override;
    HRESULT InvokeCommand(CMINVOKECOMMANDINFO* information) override;
    HRESULT GetCommandString(UINT_PTR command, UINT type, UINT* reserved, char* name,
                             UINT length) override;

    // The folder of the newest installed version, professional edition first; empty when
    // none is installed.
    static std::string InstalledProgramFolder();

private:
    std::atomic<ULONG> references_{1}; // the creator's reference
};
