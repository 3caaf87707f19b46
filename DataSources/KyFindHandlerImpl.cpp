/*
 * A COM object whose menu command starts an installed desktop program. InvokeCommand asks
 * InstalledProgramFolder for the program's folder, which EditionFolder reads from the registry,
 * and starts the program there. The object lives by its own atomic reference count and also
 * reports its creation and destruction to the module. The IDispatch methods and the other menu
 * methods only give fixed answers.
 */
#include "DataSources/KyFindHandlerImpl.h"

#include "DataSources/KyComDS4Classes.h"
#include "kernel/KyRegistryUtils.h"
#include "platform/com/ComServer.h"
#include "platform/win/WinProcess.h"

namespace {

const char* const kMaker = "Ombrelux";
const char* const kProgramFile = "kestro.exe";

// Tries 4.9.0 first and goes down to 4.1.0, so the highest version with a non-empty Path wins. An
// empty result means none of the nine keys has one.
std::string EditionFolder(const char* edition) {
    for (int minor = 9; minor >= 1; --minor) {
        const std::string key = std::string("SOFTWARE\\") + kMaker + "\\" + edition + "\\4." +
                                std::to_string(minor) + ".0";
        std::string path = RegReadString(HKEY_LOCAL_MACHINE, key, "Path");
        if (!path.empty())
            return path;
    }
    return {};
}

} // namespace

TKyFindHandlerImpl::TKyFindHandlerImpl() {
    ComModuleObjectCreated();
}

TKyFindHandlerImpl::~TKyFindHandlerImpl() {
    ComModuleObjectDestroyed();
}

HRESULT TKyFindHandlerImpl::QueryInterface(REFIID iid, void** object) {
    if (!object)
        return E_POINTER;
    // IUnknown is answered through the same base as IKyFindHandler, since COM compares IUnknown
    // pointers to tell whether two interfaces belong to one object. IContextMenu needs its own
    // cast because it is a second base with its own method table.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IKyFindHandler)
        *object = static_cast<IKyFindHandler*>(this);
    else if (iid == IID_IContextMenu)
        *object = static_cast<IContextMenu*>(this);
    else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG TKyFindHandlerImpl::AddRef() {
    return ++references_;
}

ULONG TKyFindHandlerImpl::Release() {
    // The count is kept in a local because no member may be read after delete this.
    const ULONG left = --references_;
    if (left == 0)
        delete this;
    return left;
}

// The interface is dual only by its declaration: there is no type information to give.
HRESULT TKyFindHandlerImpl::GetTypeInfoCount(UINT* count) {
    if (count)
        *count = 0;
    return E_NOTIMPL;
}

HRESULT TKyFindHandlerImpl::GetTypeInfo(UINT, LCID, ITypeInfo**) {
    return E_NOTIMPL;
}

HRESULT TKyFindHandlerImpl::GetIDsOfNames(REFIID, char**, UINT, LCID, DISPID*) {
    return E_NOTIMPL;
}

HRESULT TKyFindHandlerImpl::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) {
    return E_NOTIMPL;
}

// S_OK carries a code of 0, which tells the shell that no menu items were added.
HRESULT TKyFindHandlerImpl::QueryContextMenu(HMENU, UINT, UINT, UINT, UINT) {
    return S_OK;
}

HRESULT TKyFindHandlerImpl::GetCommandString(UINT_PTR, UINT, UINT*, char*, UINT) {
    return S_OK;
}

std::string TKyFindHandlerImpl::InstalledProgramFolder() {
    std::string folder = EditionFolder(ProfessionalEdition);
    return folder.empty() ? EditionFolder(StandardEdition) : folder;
}

// The program gets its folder as its working folder at its start, so this process's current
// folder never changes and no other thread sees it move. A failed start is not reported.
HRESULT TKyFindHandlerImpl::InvokeCommand(CMINVOKECOMMANDINFO*) {
    const std::string folder = InstalledProgramFolder();
    // With no installed program nothing is started, and the shell still gets S_OK.
    if (!folder.empty()) {
        const std::string separator = folder.back() == '\\' ? "" : "\\";
        StartDetachedProcess(folder + separator + kProgramFile, {}, folder);
    }
    return S_OK;
}
