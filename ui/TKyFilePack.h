// The plug-in package installer: unpacks a .qkyp package, shows what it brings, and after the
// administrator's yes puts its files into the shared folder, registers its libraries, document
// types and file types, and can replace the current subject area's definition file. A package
// comes from outside, so nothing of it is trusted: the header is checked against the file's size
// before anything is written, the files are unpacked into a private staging folder inside the
// shared folder (removed on every outcome), kypack.ini is checked whole before the question, and
// a name that could leave the shared folder or a link standing at a target refuses the package.
#pragma once

#include "core/KyUIDialogs.h"
#include "platform/vcl/TStringList.h"

#include <cstdint>
#include <string>
#include <vector>

class IKyMessageForms;

// What the administrator is asked to accept.
struct KyPackContents {
    struct File {
        std::string Name;
        bool Replaces = false; // a file of that name is in the shared folder already
    };
    std::string Descriptions; // one converter description per line
    std::vector<std::string> Objects;
    std::vector<File> Files;
    // The packed file that replaces the current subject area's definition, and that area's
    // name; both empty when the package replaces none.
    std::string SubjectAreaFile;
    std::string SubjectArea;
};

// The question before anything is put in place; true on OK.
class IKyPackConfirmation {
public:
    virtual ~IKyPackConfirmation() = default;
    virtual bool ConfirmPackage(const KyPackContents& contents) = 0;
};

// The question's text: the descriptions between the two headers, then the libraries and the
// files, those that replace existing ones marked, and the subject area's definition when the
// package replaces it (every zone's fields and dictionary change with it).
std::string PackConfirmationText(const KyPackContents& contents);

// The question in the program's confirmation form.
class KyFormsPackConfirmation : public IKyPackConfirmation {
public:
    explicit KyFormsPackConfirmation(IKyMessageForms& forms) : forms_(forms) {}
    bool ConfirmPackage(const KyPackContents& contents) override;

private:
    IKyMessageForms& forms_;
};

class TKyFilePack : public IKyFilePack {
public:
    explicit TKyFilePack(IKyPackConfirmation& confirmation);

    // A ".DLL" or ".SO" file is only registered; anything else is installed as a package.
    bool Install(const std::string& file, KyDataSources& types, KySubjectArea* area) override;
    bool ReadHeader(const std::string& file);
    // Every packed file into the folder, each created new (an existing entry, a link
    // included, is not written through).
    bool ExtractFiles(const std::string& folder);
    bool RegisterServerDll(const std::string& library);
    void RegisterFileTypes(const std::string& iniFile);
    void AddConvertersOld(const TStringList& lines);

    int32_t HeaderLength = 0;
    TStringList FileNames;
    TStringList Remark;
    TStringList FileSizes;
    std::string PackageFile;

private:
    bool InstallPackage(const std::string& file, KyDataSources& types, KySubjectArea* area,
                        const std::string& staging);
    void ClearHeader();

    IKyPackConfirmation& confirmation_;
};

// A packed file's name: a plain file name that stays in its folder (no folder part, drive,
// ":" or "..").
bool IsSafePackFileName(const std::string& name);
// A path relative to the shared folder that stays inside it: not absolute, no drive or ":",
// no ".." part in either separator.
bool IsSafeSharedPath(const std::string& path);
// The first line of kypack.ini that refuses the package, or empty when every line is sound:
// [NewFileTypes] extensions of 1 to 16 letters, digits, "_" or "-" after the dot, class
// names without "\", and [Objects] entries that stay inside the shared folder.
std::string FindBadPackSetting(const std::string& iniFile);
