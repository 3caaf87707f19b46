// Zones for the index server's tests: a program folder with the subject area "Test", the
// server's registry parameters, and commands built as the kernel builds them after parsing
// and PrepareDataSet (field names mapped through the subject area).
#pragma once

#include "DataSources/KyDataServerImpl.h"
#include "kernel/Appdef.h"
#include "kernel/KyCommandText.h"
#include "kernel/KyDataSet.h"
#include "kernel/KyFlags.h"
#include "kernel/KyRegistryUtils.h"
#include "kernel/KySubjectArea.h"
#include "platform/win/LittleEndian.h"
#include "tests/support/TempProgramFolder.h"
#include "tests/support/TestZoneSetup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using DocumentFields = std::vector<std::pair<std::string, std::string>>;
using Ids = std::vector<int>;
using ZoneFiles = std::map<std::string, std::string>;

// The object is reference counted, so the pointer gives up its reference through Release instead
// of deleting the server.
struct ServerRelease {
    void operator()(KyDataServerImpl* server) const {
        if (server)
            server->Release();
    }
};
using ServerPtr = std::unique_ptr<KyDataServerImpl, ServerRelease>;

// The key names no zone, so a parameter written here is shared by the servers of all zones in a
// test.
inline const char* const kIndexParamsKey =
    "SOFTWARE\\Ombrelux\\Intranet Kestrova\\4.5.0\\DataSources\\KyDataServer44";

// The offset is in bytes and is not checked: at + 4 must not pass the end of the string.
inline uint32_t LE32At(const std::string& bytes, size_t at) {
    return GetLE32(reinterpret_cast<const uint8_t*>(bytes.data() + at));
}
inline uint16_t LE16At(const std::string& bytes, size_t at) {
    return GetLE16(reinterpret_cast<const uint8_t*>(bytes.data() + at));
}
// Overwrites bytes in place and never lengthens the string, so the four bytes must already be
// there.
inline void PutLE32At(std::string& bytes, size_t at, uint32_t value) {
    PutLE32(reinterpret_cast<uint8_t*>(bytes.data() + at), value);
}
inline void PutLE16At(std::string& bytes, size_t at, uint16_t value) {
    PutLE16(reinterpret_cast<uint8_t*>(bytes.data() + at), value);
}

// The entry of page (a byte offset in the .IND file) for the character.
inline int32_t EntryAt(const std::string& index, size_t page, unsigned char character) {
    // Entries are four bytes wide and indexed by the character's code: for 'A' (65) in the page at
    // 64 the entry lies at 64 + 260 = 324. The cast makes a value with its top bit set come out
    // negative.
    return static_cast<int32_t>(LE32At(index, page + 4 * size_t{character}));
}
// The first-level pages follow 64 leading bytes, one per character, each 1024 bytes long, which is
// room for 256 four-byte entries. For 'A' (65) the page starts at 64 + 66560 = 66624.
inline size_t FirstLevelPage(unsigned char character) {
    return 64 + 1024 * size_t{character};
}

// A test opens a server on a zone with Server, sends it commands that start in Command, and then
// checks either the IDs found or the raw files. To damage an index, read it with Bytes, change it
// with PutLE32At or PutLE16At and store it with SetBytes.
class KyIndexTest : public ::testing::Test {
protected:
    // The order matters: the folder and the program definition are in place before the subject
    // area is constructed by name, and the zone's ini file refers to that area.
    void SetUp() override {
        SetUpTestZones(folder);
        LoadProgramDefinition(kTestInitText);
        area = std::make_unique<KySubjectArea>("Test");
        NewZone("zone");
    }

    void NewZone(const std::string& zone) const {
        folder.WriteFile("zones/" + zone + "/database.ini",
                         "[DataBase]\r\nName=" + zone + "\r\nSubjectArea=Test\r\n");
    }
    // The Windows form of the path, for the server's settings; ZonePath gives the host form that
    // std::filesystem needs.
    std::string Alias(const std::string& zone = "zone") const {
        return folder.WinPath("zones/" + zone + "/database.ini");
    }
    std::string ZonePath(const std::string& zone = "zone") const {
        return folder.Path("zones/" + zone);
    }
    std::string Bytes(const std::string& zoneFile, const std::string& zone = "zone") const {
        return folder.ReadFile("zones/" + zone + "/" + zoneFile);
    }
    void SetBytes(const std::string& zoneFile, const std::string& bytes,
                  const std::string& zone = "zone") const {
        folder.WriteFile("zones/" + zone + "/" + zoneFile, bytes);
    }

    static void SetParam(const std::string& name, int value) {
        RegWriteInt(HKEY_LOCAL_MACHINE, kIndexParamsKey, name, value);
    }
    static void SetParams(const std::map<std::string, int>& values) {
        for (const auto& [name, value] : values)
            SetParam(name, value);
    }

    // A failed Open is recorded as a test failure but does not stop the test, so the caller still
    // receives the server.
    ServerPtr Server(const std::string& zone = "zone") const {
        ServerPtr server(new KyDataServerImpl());
        const std::string settings = std::string(kTestInitText) + "\nAlias=" + Alias(zone);
        EXPECT_EQ(server->Open(settings.c_str()), 1);
        return server;
    }

    // "INSERT Server  IDD,DATASET VALUES( id,handle )": the document's record block rides in
    // Records, borrowed for the command.
    int InsertDocument(KyDataServerImpl& server, int id, const DocumentFields& fields) const {
        KyRecBlock record("RData");
        for (const auto& [name, value] : fields)
            record.AddValue(name, value);
        return InsertRecords(server, id, record);
    }
    // The same with the record block as the caller made it.
    int InsertRecords(KyDataServerImpl& server, int id, KyRecBlock& record) const {
        auto set = Command(CMD_INSERT);
        set->Fields->AddValue("IDD", std::to_string(id));
        set->Fields->AppendName("IDD");
        set->Fields->AppendName("DATASET");
        // The set only borrows the caller's block, so the pointer is cleared again after Execute,
        // before the set is destroyed. Name mapping works on that same block, not on a copy.
        set->Records = &record;
        area->MapFieldsByName(set->Fields.get());
        area->MapFieldsByName(set->Records);
        const int status = server.Execute(set.get());
        set->Records = nullptr;
        return status;
    }

    // "INSERT Server  IDD,RData VALUES( id,NAME:value )".
    int InsertValue(KyDataServerImpl& server, int id, const std::string& fieldText) const {
        auto set = Command(CMD_INSERT);
        set->Fields->AddValue("IDD", std::to_string(id));
        set->Fields->AppendName("IDD");
        // Parsing gets its own copy, so the caller's text stays as it was.
        std::string text = fieldText;
        set->Fields->AddFieldFromText(text);
        set->Fields->AppendName("RData");
        area->MapFieldsByName(set->Fields.get());
        return server.Execute(set.get());
    }

    // "SELECT IDD FROM Server WHERE <where>"; the IDs found go to ids.
    int SelectWhere(KyDataServerImpl& server, const std::string& where, Ids& ids,
                    const KySubjectArea* subjectArea = nullptr) const {
        auto set = Command(CMD_SELECT);
        if (subjectArea)
            set->SubjectArea = const_cast<KySubjectArea*>(subjectArea);
        ParseFieldList("IDD", *set->Fields);
        ParseWhere(where, *set->Where, " AND ");
        // Conditions are mapped through the set's own area, so a subjectArea passed by the caller
        // replaces the fixture's here too.
        set->SubjectArea->MapFieldsByName(set->Where.get());
        const int status = server.Execute(set.get());
        // Cleared whatever the status, so IDs from an earlier search never remain after a failed
        // or empty one.
        ids.clear();
        if (set->IDs)
            for (int i = 0; i < set->IDs->Count(); ++i)
                ids.push_back(set->IDs->Get(i));
        // The IDs must be copied out before this call, which hands the answer's storage back to
        // the server.
        server.ReleaseDataSet(set.get());
        return status;
    }
    // "SELECT IDD FROM Server WHERE RData=NAME:value".
    int Select(KyDataServerImpl& server, const std::string& fieldText, Ids& ids) const {
        return SelectWhere(server, "RData=" + fieldText, ids);
    }
    // Only the status is checked, so an empty result with status 1 passes and the caller must
    // compare the IDs.
    Ids Found(KyDataServerImpl& server, const std::string& fieldText) const {
        Ids ids;
        EXPECT_EQ(Select(server, fieldText, ids), 1) << fieldText;
        return ids;
    }

    // The set holds a plain pointer to the fixture's area and must not outlive it. Its name is
    // "zone" even when the server was opened on another zone.
    std::unique_ptr<KyDataSet> Command(int command) const {
        auto set = std::make_unique<KyDataSet>("zone");
        set->SourceName = "Server";
        set->SubjectArea = area.get();
        set->Command = command;
        return set;
    }

    // The block files of a zone (.IND, .CNK) with their bytes.
    ZoneFiles BlockFiles(const std::string& zone = "zone") const {
        // The map orders files by name, so two snapshots can be compared directly, whatever order
        // the directory is listed in.
        ZoneFiles files;
        for (const auto& entry : std::filesystem::directory_iterator(ZonePath(zone))) {
            const std::string name = entry.path().filename().string();
            const std::string extension = entry.path().extension().string();
            if (extension == ".IND" || extension == ".CNK") {
                std::ifstream in(entry.path(), std::ios::binary);
                files[name] = std::string(std::istreambuf_iterator<char>(in), {});
            }
        }
        return files;
    }

    // Declared before area, so the folder is destroyed after it.
    TempProgramFolder folder;
    std::unique_ptr<KySubjectArea> area;
};
